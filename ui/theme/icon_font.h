#pragma once

#include <QFont>
#include <QLatin1StringView>
#include <QString>

class QPainter;
class QRectF;
class QColor;

namespace telvane {

// The Material Icons glyphs the program draws. Add an entry here and in the table in
// icon_font.cpp to use another one.
enum class Icon {
    Home,
    HomeFilled,
    Contacts,
    History,
    QrCode,
    Settings,
    PhoneInTalk,
    Phone,
    Call,
    CallEnd,
    CallMade,
    CallReceived,
    CallMissed,
    CallMissedOutgoing,
    PhoneCallback,
    PhoneDisabled,
    PhoneAndroid,
    SimCard,
    Dialpad,
    Mic,
    MicOff,
    Error,
    ErrorOutline,
    WarningAmber,
    InfoOutline,
    CheckCircle,
    Refresh,
    Inbox,
    Search,
    Person,
    PersonOutline,
    PersonAdd,
    Email,
    LockOutline,
    Security,
    Dns,
    Wifi,
    CloudOff,
    LinkOff,
    Schedule,
    Notes,
    ContentCopy,
    Add,
    DeleteOutline,
    Close,
    ArrowBack,
    ChevronRight,
    Logout,
    DarkMode,
    LightMode,
    Link,
    Fingerprint,
    Language,
    Shield,
};

// The glyph's name in the font (its ligature) and its private-use codepoint.
QLatin1StringView iconName(Icon icon);
char32_t iconCodepoint(Icon icon);
// The glyph as text, to draw with iconFont().
QString iconText(Icon icon);

// The embedded icon font at the given pixel size.
QFont iconFont(int pixelSize);

// Draws the icon centred in `rect`, sized to the rect's smaller side.
void paintIcon(QPainter &painter, const QRectF &rect, Icon icon, const QColor &color);

// Registers the embedded font; fonts::install() calls it.
void loadIconFont();

} // namespace telvane
