#pragma once

#include <QString>
#include <optional>

namespace telvane {

// The index of each value matters: types are compared by position.
enum class WsMessageType {
    ringing,
    answered,
    callEnded,
    command,
    hello,
    dialFailed,
    missedWhileBusy
};

// "WsMessageType.callEnded" and so on.
QString toString(WsMessageType type);

// One frame between phone and desktop. Fields that do not belong to `type` may be set but are
// never encoded. Build the general form with designated initialisers:
// WsMessage{.type = WsMessageType::ringing, .caller = u"0917"_s, .callId = u"c1"_s}.
struct WsMessage {
    WsMessageType type;
    std::optional<QString> caller = std::nullopt;
    std::optional<QString> callId = std::nullopt;
    std::optional<qint64> duration = std::nullopt;
    std::optional<QString> action = std::nullopt;
    std::optional<QString> gatewayId = std::nullopt;
    std::optional<QString> phoneNumber = std::nullopt;
    std::optional<bool> muted = std::nullopt;
    std::optional<qint64> seq = std::nullopt;
    std::optional<QString> reason = std::nullopt;

    static WsMessage command(const QString &action);
    static WsMessage mute(bool muted);
    static WsMessage dial(const QString &phoneNumber);
    static WsMessage callEnded(const QString &callId, qint64 durationSeconds);

    // Throws FormatError when the text is not a well-formed message.
    static WsMessage fromJson(const QString &text);
    QString toJson() const;
    QString toString() const;
};

} // namespace telvane
