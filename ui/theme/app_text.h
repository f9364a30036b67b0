#pragma once

#include "palette.h"

#include <QFont>
#include <QLatin1StringView>

class QLabel;

namespace telvane {

struct TextStyle {
    QLatin1StringView family;
    int pixelSize;
    QFont::Weight weight;
    qreal lineHeight;    // multiple of the font size
    qreal letterSpacing; // logical pixels, negative tightens
    ColorRole color;

    QFont font() const;
    // The colour for the current dark-mode flag.
    QColor colour() const { return themeColor(color); }
};

// The shared text styles.
struct AppText {
    static TextStyle pageTitle();
    static TextStyle pageSubtitle();
    static TextStyle caption();
};

// Gives a label the style's font and a colour that follows theme changes.
void applyTextStyle(QLabel &label, const TextStyle &style);

} // namespace telvane
