/*
 * Holds the one colour table, with a dark and a light ARGB value per role, and resolves roles to
 * QColor for an explicit theme or the current one. Lookups index the table by the role's enum
 * value, which a compile-time check keeps in step with ColorRole. The one-argument themeColor and
 * themeTint read the global dark-mode flag at each call, so callers see a theme change on their
 * next lookup.
 */
#include "palette.h"

#include "dark_mode.h"

#include <array>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// Values are 0xAARRGGBB with alpha FF, so all are opaque. The roles from Accent onward have the
// same value in both themes.
constexpr std::array<ColorToken, 18> kTokens{{
    {ColorRole::PageBackground, "pageBackground"_L1, 0xFF0F1117, 0xFFF5F6F8},
    {ColorRole::CardSurface, "cardSurface"_L1, 0xFF161821, 0xFFFFFFFF},
    {ColorRole::RaisedSurface, "raisedSurface"_L1, 0xFF1C1F2B, 0xFFF0F1F4},
    {ColorRole::Border, "border"_L1, 0xFF2A2D3A, 0xFFE0E3EA},
    {ColorRole::TextPrimary, "textPrimary"_L1, 0xFFF0F0F3, 0xFF111318},
    {ColorRole::TextSecondary, "textSecondary"_L1, 0xFFA1A5B8, 0xFF5F6578},
    {ColorRole::Muted, "muted"_L1, 0xFF7B7F94, 0xFF8086A0},
    {ColorRole::AccentContainer, "accentContainer"_L1, 0xFF1E3A5F, 0xFFE8F0FE},
    {ColorRole::DangerTint, "dangerTint"_L1, 0xFF3B1C1C, 0xFFFDE8E8},
    {ColorRole::WarningTint, "warningTint"_L1, 0xFF3B2E10, 0xFFFEF3D7},
    {ColorRole::Outline, "outline"_L1, 0xFF8B8FA3, 0xFF5F6578},
    {ColorRole::Hint, "hint"_L1, 0xFF5C6078, 0xFF9096A8},
    {ColorRole::Accent, "accent"_L1, 0xFF3B82F6, 0xFF3B82F6},
    {ColorRole::AccentLight, "accentLight"_L1, 0xFF60A5FA, 0xFF60A5FA},
    {ColorRole::Success, "success"_L1, 0xFF22C55E, 0xFF22C55E},
    {ColorRole::Warning, "warning"_L1, 0xFFF59E0B, 0xFFF59E0B},
    {ColorRole::Missed, "missed"_L1, 0xFFF97316, 0xFFF97316},
    {ColorRole::Danger, "danger"_L1, 0xFFEF4444, 0xFFEF4444},
}};

// Row i must hold the role whose value is i, so colorToken can index instead of searching.
constexpr bool tokensInRoleOrder() {
    for (std::size_t i = 0; i < kTokens.size(); ++i) {
        if (static_cast<std::size_t>(kTokens[i].role) != i)
            return false;
    }
    return true;
}
static_assert(tokensInRoleOrder(), "colour tokens must be listed in the order of ColorRole");

} // namespace

std::span<const ColorToken> colorTokens() {
    return kTokens;
}

const ColorToken &colorToken(ColorRole role) {
    return kTokens[static_cast<std::size_t>(role)];
}

QColor themeColor(ColorRole role, bool dark) {
    const ColorToken &token = colorToken(role);
    return QColor::fromRgb(dark ? token.dark : token.light);
}

QColor themeColor(ColorRole role) {
    return themeColor(role, isDarkMode());
}

QColor themeTint(ColorRole role, qreal opacity) {
    QColor color = themeColor(role);
    // Sets the alpha outright instead of scaling it. Since every table colour is opaque, an
    // opacity of 0.2 gives exactly 20%.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace telvane
