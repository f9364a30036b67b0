/*
 * Builds the light and dark themes and installs them on the application. buildTheme maps colour
 * roles to a Scheme, then turns that scheme into a QPalette and a style sheet, and pairs both with
 * the UI font. The sheet is a template whose %-placeholders are replaced by CSS colours, followed
 * by one text-colour rule per colour token. applyTheme installs the font, palette and sheet.
 * setStyleClass and setTextRole tag a widget with a dynamic property that the sheet's attribute
 * selectors match, then repolish it so the tag takes effect at once.
 */
#include "themes.h"

#include "fonts.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// These property names must match the attribute selectors in the generated sheet: styleClass is
// used in selectors such as [styleClass="card"], and textRole in *[textRole="..."].
constexpr const char *kStyleClassProperty = "styleClass";
constexpr const char *kTextRoleProperty = "textRole";

// Each returned string must equal the value quoted in the matching sheet selector; if the two
// differ, the widget silently loses that style. The switch covers every enumerator, so control
// reaches Q_UNREACHABLE only for a value outside the enum.
QLatin1StringView styleClassName(StyleClass styleClass) {
    switch (styleClass) {
    case StyleClass::Card:
        return "card"_L1;
    case StyleClass::Divider:
        return "divider"_L1;
    case StyleClass::OutlinedButton:
        return "outlinedButton"_L1;
    case StyleClass::TextButton:
        return "textButton"_L1;
    case StyleClass::SnackBar:
        return "snackBar"_L1;
    }
    Q_UNREACHABLE();
}

// The colour scheme handed to the standard controls.
struct Scheme {
    QColor primary, onPrimary;
    QColor surface, onSurface;
    QColor primaryContainer, onPrimaryContainer;
    QColor highestContainer;
    QColor outline, outlineVariant;
    QColor background;
    QColor muted, hint;
};

// onPrimary is white in both brightnesses. onPrimaryContainer uses AccentLight in dark mode and
// Accent in light mode, so selected list items keep contrast against the container colour.
Scheme schemeFor(bool dark) {
    const auto c = [dark](ColorRole role) { return themeColor(role, dark); };
    return {
        .primary = c(ColorRole::Accent),
        .onPrimary = Qt::white,
        .surface = c(ColorRole::CardSurface),
        .onSurface = c(ColorRole::TextPrimary),
        .primaryContainer = c(ColorRole::AccentContainer),
        .onPrimaryContainer = dark ? c(ColorRole::AccentLight) : c(ColorRole::Accent),
        .highestContainer = c(ColorRole::RaisedSurface),
        .outline = c(ColorRole::Outline),
        .outlineVariant = c(ColorRole::Border),
        .background = c(ColorRole::PageBackground),
        .muted = c(ColorRole::Muted),
        .hint = c(ColorRole::Hint),
    };
}

// Base, Button and tool tips use the raised surface so that inputs stand apart from the Window
// background. Calls without a colour group set every group; the loop that follows then overrides
// only the Disabled group, for the three text roles only.
QPalette paletteFor(const Scheme &s) {
    QPalette p;
    p.setColor(QPalette::Window, s.background);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.highestContainer);
    p.setColor(QPalette::AlternateBase, s.surface);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, s.hint);
    p.setColor(QPalette::Button, s.highestContainer);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.primary);
    p.setColor(QPalette::ToolTipBase, s.highestContainer);
    p.setColor(QPalette::ToolTipText, s.onSurface);
    p.setColor(QPalette::Light, s.highestContainer);
    p.setColor(QPalette::Midlight, s.outlineVariant);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outlineVariant);
    p.setColor(QPalette::Shadow, s.background);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, s.muted);
    return p;
}

// Opaque colours become #rrggbb. Any other colour becomes rgba() with alpha as an integer from 0
// to 255; for example, muted at 0.24 opacity gives alpha 61.
QString css(const QColor &color) {
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// The colour is taken by value, so the caller's colour is left unchanged.
QColor withAlpha(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// The template uses %-names instead of colours; the table below replaces them, in its own order,
// before the per-token rules are appended.
QString styleSheetFor(const Scheme &s, bool dark) {
    QString sheet = uR"(
QToolTip { background: %surface-high; color: %on-surface; border: 1px solid %outline-variant;
  padding: 4px 8px; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {
  background: %surface-high; color: %on-surface; border: 1px solid %outline-variant;
  border-radius: 8px; padding: 8px 10px; selection-background-color: %primary;
  selection-color: %on-primary; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus {
  border: 1.5px solid %primary; padding: 7px 9px; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: %muted; }
QPushButton { background: %primary; color: %on-primary; font-weight: 600; border: none;
  border-radius: 8px; padding: 9px 18px; }
QPushButton:hover { background: %primary-hover; }
QPushButton:pressed { background: %primary-pressed; }
QPushButton:disabled { background: %muted-fill; color: %muted; }
QPushButton[styleClass="outlinedButton"] { background: transparent; color: %on-surface;
  border: 1px solid %outline-variant; }
QPushButton[styleClass="outlinedButton"]:hover { background: %surface-high; }
QPushButton[styleClass="textButton"], QToolButton { background: transparent; color: %outline;
  border: none; border-radius: 8px; padding: 6px 10px; font-weight: normal; }
QPushButton[styleClass="textButton"]:hover, QToolButton:hover { background: %surface-high; }
QPushButton[styleClass="outlinedButton"]:disabled, QPushButton[styleClass="textButton"]:disabled,
QToolButton:disabled { background: transparent; color: %muted; }
QFrame[styleClass="card"] { background: %surface; border: 1px solid %outline-variant;
  border-radius: 12px; }
QFrame[styleClass="divider"] { background: %outline-variant; border: none; }
QDialog { background: %surface; }
QListView::item:selected, QTreeView::item:selected { background: %container;
  color: %on-container; }
QLabel[styleClass="snackBar"] { background: %surface-high; color: %on-surface;
  border: 1px solid %outline-variant; border-radius: 10px; padding: 10px 16px; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: %outline-variant; border-radius: 4px; margin: 2px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)"_s;
    // Hover is 15% lighter in dark mode and 8% lighter in light mode, and pressed is 12% darker in
    // both. The muted fill is the muted colour at 24% opacity, so css() writes it as rgba().
    const std::pair<QLatin1StringView, QColor> values[] = {
        // Longer names first so that no name is replaced inside another.
        {"%surface-high"_L1, s.highestContainer},
        {"%surface"_L1, s.surface},
        {"%on-surface"_L1, s.onSurface},
        {"%outline-variant"_L1, s.outlineVariant},
        {"%outline"_L1, s.outline},
        {"%primary-hover"_L1, s.primary.lighter(dark ? 115 : 108)},
        {"%primary-pressed"_L1, s.primary.darker(112)},
        {"%primary"_L1, s.primary},
        {"%on-primary"_L1, s.onPrimary},
        {"%on-container"_L1, s.onPrimaryContainer},
        {"%container"_L1, s.primaryContainer},
        {"%muted-fill"_L1, withAlpha(s.muted, 0.24)},
        {"%muted"_L1, s.muted},
    };
    // QString::replace substitutes every occurrence, so one name can be used in many rules.
    for (const auto &[name, color] : values)
        sheet.replace(name, css(color));

    // Text colour by role, so labels follow the theme without code of their own.
    for (const ColorToken &token : colorTokens()) {
        // Each token's colour is resolved for this brightness when the sheet is built, so
        // switching brightness needs a rebuilt theme. token.name must match what setTextRole
        // writes to the widget's property.
        sheet += u"*[textRole=\"%1\"] { color: %2; }\n"_s.arg(token.name,
                                                              css(themeColor(token.role, dark)));
    }
    return sheet;
}

// The palette and the sheet come from the same scheme, so widgets drawn by the style and widgets
// styled by the sheet agree on colours.
Theme buildTheme(bool dark) {
    const Scheme scheme = schemeFor(dark);
    return {dark, paletteFor(scheme), fonts::make(fonts::ui, 14), styleSheetFor(scheme, dark)};
}

// Unpolishing and then polishing makes the style re-read the sheet against the widget's changed
// dynamic property; without this step, a widget already shown keeps its old look.
void repolish(QWidget &widget) {
    widget.style()->unpolish(&widget);
    widget.style()->polish(&widget);
    widget.update();
}

} // namespace

Theme buildDarkTheme() {
    return buildTheme(true);
}

Theme buildLightTheme() {
    return buildTheme(false);
}

// The font and palette are set first and the sheet last; after that, only visible widgets are
// asked to repaint, because hidden ones paint with the new colours when they are shown.
void applyTheme(const Theme &theme) {
    QApplication::setFont(theme.font);
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    // Painted views pick their colours from the dark-mode flag; make each visible one redraw.
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->isVisible())
            widget->update();
    }
}

// The property can be set again later to change the class; repolish applies the change
// immediately.
void setStyleClass(QWidget &widget, StyleClass styleClass) {
    widget.setProperty(kStyleClassProperty, QString(styleClassName(styleClass)));
    repolish(widget);
}

// The stored name comes from colorToken(role), so it matches the rule that styleSheetFor generated
// from colorTokens() for the same role.
void setTextRole(QWidget &widget, ColorRole role) {
    widget.setProperty(kTextRoleProperty, QString(colorToken(role).name));
    repolish(widget);
}

} // namespace telvane
