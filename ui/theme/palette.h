#pragma once

#include <QColor>
#include <QLatin1StringView>
#include <span>

namespace telvane {

// Every colour role of the program. Roles with one value look the same in both themes.
enum class ColorRole {
    PageBackground,
    CardSurface,
    RaisedSurface,
    Border,
    TextPrimary,
    TextSecondary,
    Muted,
    AccentContainer,
    DangerTint,
    WarningTint,
    Outline,
    Hint,
    Accent,
    AccentLight,
    Success,
    Warning,
    Missed,
    Danger,
};

struct ColorToken {
    ColorRole role;
    QLatin1StringView name;
    QRgb dark;
    QRgb light;
};

// The one table of colour tokens, in the order of ColorRole.
std::span<const ColorToken> colorTokens();
const ColorToken &colorToken(ColorRole role);

QColor themeColor(ColorRole role, bool dark);
// The role's value for the current dark-mode flag.
QColor themeColor(ColorRole role);
// The role's current value at the given opacity (0..1), for tints and hover fills.
QColor themeTint(ColorRole role, qreal opacity);

} // namespace telvane
