/*
 * Encodes and decodes WsMessage frames as JSON text. A table maps each WsMessageType to its
 * snake_case wire name and to the camelCase name that toString uses. Decoding parses without
 * exceptions and resolves the type first. It then reads each known key through helpers that turn a
 * missing or null key into none and throw FormatError on a wrong type; other keys are ignored.
 * Encoding writes "type" first, then only the keys that belong to that type, then "seq".
 */
#include "ws_message.h"

#include "format_error.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace telvane {

namespace {

using Json = nlohmann::ordered_json;

// One row of the type table: the enumerator, its name in frames, and its name in toString output.
struct TypeName {
    WsMessageType type;
    const char *wire;
    const char *name;
};

// In enumeration order: decoding takes the first wire name that matches.
constexpr std::array<TypeName, 7> typeNames{{
    {WsMessageType::ringing, "ringing", "ringing"},
    {WsMessageType::answered, "answered", "answered"},
    {WsMessageType::callEnded, "call_ended", "callEnded"},
    {WsMessageType::command, "command", "command"},
    {WsMessageType::hello, "hello", "hello"},
    {WsMessageType::dialFailed, "dial_failed", "dialFailed"},
    {WsMessageType::missedWhileBusy, "missed_while_busy", "missedWhileBusy"},
}};

// Indexes the table by enumerator value, so the rows must stay in enumeration order; at() throws
// std::out_of_range for a value outside the seven.
const TypeName &typeName(WsMessageType type) {
    return typeNames.at(static_cast<std::size_t>(type));
}

[[noreturn]] void fail(const QString &why) {
    throw FormatError(QStringLiteral("Malformed WsMessage: ") + why);
}

QString keyText(const char *key) {
    return QLatin1Char('"') + QLatin1StringView(key) + QLatin1Char('"');
}

// Used for keys a type always carries, so an absent value is still written, as JSON null.
Json textOrNull(const std::optional<QString> &value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

std::optional<QString> readText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        fail(keyText(key) + QStringLiteral(" must be a string or null"));
    return QString::fromStdString(it->get_ref<const std::string &>());
}

std::optional<qint64> readInteger(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // A float such as 3.0 is not an integer here and fails.
    if (!it->is_number_integer())
        fail(keyText(key) + QStringLiteral(" must be an integer or null"));
    // nlohmann stores non-negative integers as unsigned, so a value above the qint64 maximum, such
    // as 9223372036854775808, is rejected here; negative values pass.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        fail(keyText(key) + QStringLiteral(" is out of range"));
    return it->get<qint64>();
}

std::optional<bool> readBoolean(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        fail(keyText(key) + QStringLiteral(" must be true, false or null"));
    return it->get<bool>();
}

WsMessageType readType(const Json &object) {
    const auto it = object.find("type");
    if (it == object.end() || !it->is_string())
        fail(QStringLiteral("\"type\" is missing or not a string"));
    const auto &wire = it->get_ref<const std::string &>();
    for (const TypeName &entry : typeNames) {
        if (wire == entry.wire)
            return entry.type;
    }
    // An unknown or wrongly cased wire name, such as "callEnded", gets its own message without the
    // "Malformed" prefix.
    throw FormatError(QStringLiteral("Unknown WsMessage type: ") + QString::fromStdString(wire));
}

} // namespace

QString toString(WsMessageType type) {
    return QStringLiteral("WsMessageType.") + QLatin1StringView(typeName(type).name);
}

WsMessage WsMessage::command(const QString &action) {
    return {.type = WsMessageType::command, .action = action};
}

WsMessage WsMessage::mute(bool muted) {
    return {.type = WsMessageType::command, .action = QStringLiteral("mute"), .muted = muted};
}

WsMessage WsMessage::dial(const QString &phoneNumber) {
    return {.type = WsMessageType::command,
            .action = QStringLiteral("dial"),
            .phoneNumber = phoneNumber};
}

WsMessage WsMessage::callEnded(const QString &callId, qint64 durationSeconds) {
    return {.type = WsMessageType::callEnded, .callId = callId, .duration = durationSeconds};
}

WsMessage WsMessage::fromJson(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // With exceptions off, bad JSON yields a discarded value instead of a thrown parse_error, so
    // it can be reported as FormatError.
    const Json object = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
    if (object.is_discarded())
        fail(QStringLiteral("not valid JSON"));
    if (!object.is_object())
        fail(QStringLiteral("not a JSON object"));

    // Members of a braced list are evaluated in order, so a missing or unknown type is reported
    // before any field error.
    return {.type = readType(object),
            .caller = readText(object, "caller"),
            .callId = readText(object, "call_id"),
            .duration = readInteger(object, "duration"),
            .action = readText(object, "action"),
            .gatewayId = readText(object, "gateway_id"),
            .phoneNumber = readText(object, "phone_number"),
            .muted = readBoolean(object, "muted"),
            .seq = readInteger(object, "seq"),
            .reason = readText(object, "reason")};
}

QString WsMessage::toJson() const {
    Json object;
    object["type"] = typeName(type).wire;
    switch (type) {
    case WsMessageType::ringing:
    case WsMessageType::missedWhileBusy:
        // Ringing and missed-while-busy frames always carry caller and call_id, written as null if
        // unset; gateway_id appears only when set.
        object["caller"] = textOrNull(caller);
        object["call_id"] = textOrNull(callId);
        if (gatewayId)
            object["gateway_id"] = gatewayId->toStdString();
        break;
    case WsMessageType::answered:
        object["call_id"] = textOrNull(callId);
        break;
    case WsMessageType::callEnded:
        object["call_id"] = textOrNull(callId);
        if (duration)
            object["duration"] = *duration;
        break;
    case WsMessageType::command:
        object["action"] = textOrNull(action);
        if (phoneNumber)
            object["phone_number"] = phoneNumber->toStdString();
        if (muted)
            object["muted"] = *muted;
        break;
    case WsMessageType::hello:
        object["gateway_id"] = textOrNull(gatewayId);
        break;
    case WsMessageType::dialFailed:
        object["call_id"] = textOrNull(callId);
        if (reason)
            object["reason"] = reason->toStdString();
        break;
    }
    // seq is written after the type's own keys for every type, so it always ends the object.
    if (seq)
        object["seq"] = *seq;
    // Produces compact output with non-ASCII characters left as UTF-8, and replaces invalid UTF-8
    // bytes instead of throwing. Example: {"type":"call_ended","call_id":"c1","duration":42}.
    return QString::fromStdString(object.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString WsMessage::toString() const {
    return QStringLiteral("WsMessage(") + toJson() + QLatin1Char(')');
}

} // namespace telvane
