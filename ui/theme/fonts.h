#pragma once

#include <QFont>
#include <QLatin1StringView>

namespace telvane::fonts {

// The families the views ask for; Linux maps them to installed look-alikes.
inline constexpr QLatin1StringView ui{"Segoe UI"};
inline constexpr QLatin1StringView monospace{"Consolas"};
inline constexpr QLatin1StringView courier{"Courier New"};

QFont make(QLatin1StringView family, int pixelSize, QFont::Weight weight = QFont::Normal);

// Registers the substitutes and the embedded icon font. Call once, after the application object
// exists and before any view is built.
void install();

} // namespace telvane::fonts
