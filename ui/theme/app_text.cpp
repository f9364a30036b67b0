/*
 * Builds fonts from text styles and applies them to labels. The three shared styles are fixed
 * values. A label's colour is passed on as a role to setTextRole, so it follows theme changes.
 */
#include "app_text.h"

#include "fonts.h"
#include "themes.h"

#include <QLabel>

namespace telvane {

QFont TextStyle::font() const {
    QFont f = fonts::make(family, pixelSize, weight);
    // Spacing is changed only when non-zero, so styles with 0 keep the font's default spacing.
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

TextStyle AppText::pageTitle() {
    return {fonts::ui, 22, QFont::Bold, 1.2, -0.3, ColorRole::TextPrimary};
}

TextStyle AppText::pageSubtitle() {
    return {fonts::ui, 13, QFont::Normal, 1.4, 0, ColorRole::TextSecondary};
}

TextStyle AppText::caption() {
    return {fonts::ui, 12, QFont::Normal, 1.4, 0, ColorRole::Muted};
}

void applyTextStyle(QLabel &label, const TextStyle &style) {
    label.setFont(style.font());
    setTextRole(label, style.color);
}

} // namespace telvane
