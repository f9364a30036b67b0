/*
 * Maps each Icon to its Material Icons ligature name and codepoint through one table indexed by
 * the enum value, and draws glyphs with the embedded font. A compile-time check ties the table to
 * the enum, so every lookup is a direct index. loadIconFont registers the font file so that
 * iconFont's family name can resolve. iconText and paintIcon build on the codepoint lookup.
 */
#include "icon_font.h"

#include <QColor>
#include <QDebug>
#include <QFontDatabase>
#include <QPainter>
#include <QRectF>
#include <QtGlobal>
#include <array>
#include <cmath>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// One table row: the enum value, the font's ligature name and its private-use codepoint.
struct IconEntry {
    Icon icon;
    QLatin1StringView name;
    char32_t codepoint;
};

// Codepoints of the bundled MaterialIcons-Regular.ttf.
constexpr std::array<IconEntry, 54> kIcons{{
    {Icon::Home, "home"_L1, 0xe88a},
    {Icon::HomeFilled, "home_filled"_L1, 0xe9b2},
    {Icon::Contacts, "contacts"_L1, 0xe0ba},
    {Icon::History, "history"_L1, 0xe889},
    {Icon::QrCode, "qr_code"_L1, 0xef6b},
    {Icon::Settings, "settings"_L1, 0xe8b8},
    {Icon::PhoneInTalk, "phone_in_talk"_L1, 0xe61d},
    {Icon::Phone, "phone"_L1, 0xe0cd},
    {Icon::Call, "call"_L1, 0xe0b0},
    {Icon::CallEnd, "call_end"_L1, 0xe0b1},
    {Icon::CallMade, "call_made"_L1, 0xe0b2},
    {Icon::CallReceived, "call_received"_L1, 0xe0b5},
    {Icon::CallMissed, "call_missed"_L1, 0xe0b4},
    {Icon::CallMissedOutgoing, "call_missed_outgoing"_L1, 0xe0e4},
    {Icon::PhoneCallback, "phone_callback"_L1, 0xe649},
    {Icon::PhoneDisabled, "phone_disabled"_L1, 0xe9cc},
    {Icon::PhoneAndroid, "phone_android"_L1, 0xe324},
    {Icon::SimCard, "sim_card"_L1, 0xe32b},
    {Icon::Dialpad, "dialpad"_L1, 0xe0bc},
    {Icon::Mic, "mic"_L1, 0xe029},
    {Icon::MicOff, "mic_off"_L1, 0xe02b},
    {Icon::Error, "error"_L1, 0xe000},
    {Icon::ErrorOutline, "error_outline"_L1, 0xe001},
    {Icon::WarningAmber, "warning_amber"_L1, 0xf083},
    {Icon::InfoOutline, "info_outline"_L1, 0xe88f},
    {Icon::CheckCircle, "check_circle"_L1, 0xe86c},
    {Icon::Refresh, "refresh"_L1, 0xe5d5},
    {Icon::Inbox, "inbox"_L1, 0xe156},
    {Icon::Search, "search"_L1, 0xe8b6},
    {Icon::Person, "person"_L1, 0xe7fd},
    {Icon::PersonOutline, "person_outline"_L1, 0xe7ff},
    {Icon::PersonAdd, "person_add"_L1, 0xe7fe},
    {Icon::Email, "email"_L1, 0xe0be},
    {Icon::LockOutline, "lock_outline"_L1, 0xe899},
    {Icon::Security, "security"_L1, 0xe32a},
    {Icon::Dns, "dns"_L1, 0xe875},
    {Icon::Wifi, "wifi"_L1, 0xe63e},
    {Icon::CloudOff, "cloud_off"_L1, 0xe2c1},
    {Icon::LinkOff, "link_off"_L1, 0xe16f},
    {Icon::Schedule, "schedule"_L1, 0xe8b5},
    {Icon::Notes, "notes"_L1, 0xe26c},
    {Icon::ContentCopy, "content_copy"_L1, 0xe14d},
    {Icon::Add, "add"_L1, 0xe145},
    {Icon::DeleteOutline, "delete_outline"_L1, 0xe92e},
    {Icon::Close, "close"_L1, 0xe5cd},
    {Icon::ArrowBack, "arrow_back"_L1, 0xe5c4},
    {Icon::ChevronRight, "chevron_right"_L1, 0xe5cc},
    {Icon::Logout, "logout"_L1, 0xe9ba},
    {Icon::DarkMode, "dark_mode"_L1, 0xe51c},
    {Icon::LightMode, "light_mode"_L1, 0xe518},
    {Icon::Link, "link"_L1, 0xe157},
    {Icon::Fingerprint, "fingerprint"_L1, 0xe90d},
    {Icon::Language, "language"_L1, 0xe894},
    {Icon::Shield, "shield"_L1, 0xe9e0},
}};

// Row i must hold the Icon whose value is i, and Shield, the last enumerator, must end the table,
// so every enum value has exactly one row.
constexpr bool iconsInEnumOrder() {
    for (std::size_t i = 0; i < kIcons.size(); ++i) {
        if (static_cast<std::size_t>(kIcons[i].icon) != i)
            return false;
    }
    return static_cast<std::size_t>(Icon::Shield) + 1 == kIcons.size();
}
static_assert(iconsInEnumOrder(), "icon table must list every Icon in enum order");

// Indexes directly by enum value, which holds only because the static_assert above proves the rows
// follow the enum's order.
const IconEntry &entry(Icon icon) {
    return kIcons[static_cast<std::size_t>(icon)];
}

constexpr QLatin1StringView kFamily{"Material Icons"};

} // namespace

QLatin1StringView iconName(Icon icon) {
    return entry(icon).name;
}

char32_t iconCodepoint(Icon icon) {
    return entry(icon).codepoint;
}

// Every codepoint in the table is below 0x10000, so the string is one UTF-16 unit. fromUcs4 would
// also encode a larger codepoint as a surrogate pair.
QString iconText(Icon icon) {
    const char32_t codepoint = iconCodepoint(icon);
    return QString::fromUcs4(&codepoint, 1);
}

QFont iconFont(int pixelSize) {
    QFont font{QString(kFamily)};
    font.setPixelSize(pixelSize);
    // No font merging keeps Qt from taking a missing glyph from another font, which could draw an
    // unrelated character.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void paintIcon(QPainter &painter, const QRectF &rect, Icon icon, const QColor &color) {
    // Saving and restoring leaves the caller's font and pen as they were.
    painter.save();
    // The pixel size is the rect's smaller side, rounded. For example, a 24.6 by 30 rect gives 25
    // px, and a side under 0.5 rounds to 0 but is raised to 1.
    painter.setFont(
        iconFont(qMax(1, static_cast<int>(std::lround(qMin(rect.width(), rect.height()))))));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, iconText(icon));
    painter.restore();
}

void loadIconFont() {
    // A negative id means the font was not registered. The program only logs this and goes on.
    if (QFontDatabase::addApplicationFont(u":/fonts/MaterialIcons-Regular.ttf"_s) < 0)
        qWarning().noquote() << "Icon font could not be loaded";
}

} // namespace telvane
