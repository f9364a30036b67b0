#pragma once

#include "palette.h"

#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace telvane {

// How the standard controls look in one brightness: the palette, the program font and one
// style sheet generated from the colour tokens.
struct Theme {
    bool dark;
    QPalette palette;
    QFont font;
    QString styleSheet;
};

Theme buildDarkTheme();
Theme buildLightTheme();

// Installs the theme on the application; every widget is repolished and repainted.
void applyTheme(const Theme &theme);

// Style hooks the generated style sheet understands. Set them before the widget is shown or
// call them again to change; colours follow every theme change.
enum class StyleClass {
    Card,           // QFrame: card surface, rounded, border-colour outline
    Divider,        // QFrame: one-pixel line in the border colour
    OutlinedButton, // QPushButton: primary text, border-colour outline (default is filled)
    TextButton,     // QPushButton: outline-colour text, no fill
    SnackBar,       // QLabel: floating message on the raised surface
};
void setStyleClass(QWidget &widget, StyleClass styleClass);

// Draws the widget's text in the role's colour.
void setTextRole(QWidget &widget, ColorRole role);

} // namespace telvane
