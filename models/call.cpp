/*
 * Converts call-log records between nlohmann JSON and Call. fromJson validates each key through
 * small readers that treat absent and null alike and throw FormatError naming the key. It fills
 * defaults for answered_by and created_at. toJson writes the required keys plus only those
 * optional ones that hold a value.
 */
#include "call.h"

#include "format_error.h"

#include <limits>

namespace telvane {

namespace {

using Json = nlohmann::ordered_json;

// Because fail is [[noreturn]], callers can go on after it without returning, as requiredText does
// when it dereferences the optional.
[[noreturn]] void fail(const char *key, const QString &why) {
    throw FormatError(QStringLiteral("Call: \"") + QLatin1StringView(key) + QStringLiteral("\" ") +
                      why);
}

// Absent and null read the same.
const Json *valueOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<QString> optionalText(const Json &object, const char *key) {
    const Json *value = valueOf(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(key, QStringLiteral("must be a text"));
    return QString::fromStdString(value->get_ref<const std::string &>());
}

QString requiredText(const Json &object, const char *key) {
    const auto text = optionalText(object, key);
    if (!text)
        fail(key, QStringLiteral("is missing"));
    return *text;
}

// An unsigned JSON integer above the qint64 maximum cannot be represented as qint64, so it is
// refused; any other integer converts exactly.
std::optional<qint64> optionalInteger(const Json &object, const char *key) {
    const Json *value = valueOf(object, key);
    if (!value)
        return std::nullopt;
    // is_number_integer rejects floats such as 3.0, even though they hold a whole value.
    if (!value->is_number_integer())
        fail(key, QStringLiteral("must be an integer"));
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        fail(key, QStringLiteral("is out of range"));
    return value->get<qint64>();
}

std::optional<PreciseDateTime> optionalDateTime(const Json &object, const char *key) {
    const auto text = optionalText(object, key);
    if (!text)
        return std::nullopt;
    // A text that fromIsoText cannot parse is reported with that text included in the message.
    const auto parsed = PreciseDateTime::fromIsoText(*text);
    if (!parsed)
        fail(key, QStringLiteral("is not a date-time: ") + *text);
    return parsed;
}

void putDateTime(Json &object, const char *key, const std::optional<PreciseDateTime> &value) {
    if (value)
        object[key] = value->toIsoText().toStdString();
}

void putText(Json &object, const char *key, const std::optional<QString> &value) {
    if (value)
        object[key] = value->toStdString();
}

} // namespace

Call Call::fromJson(const Json &object, const QDateTime &readingMoment) {
    if (!object.is_object())
        throw FormatError(QStringLiteral("Call: not a JSON object"));
    // Checked for its kind only; the record does not keep it.
    optionalText(object, "resolved_by_call_id");

    // Braced members are evaluated in order, so the first bad key in this list is the one
    // reported. An absent or null answered_by becomes "desktop".
    return {.id = requiredText(object, "id"),
            .callerNumber = requiredText(object, "caller_number"),
            .startedAt = optionalDateTime(object, "started_at"),
            .endedAt = optionalDateTime(object, "ended_at"),
            .durationSeconds = optionalInteger(object, "duration_seconds"),
            .status = requiredText(object, "status"),
            .answeredBy = optionalText(object, "answered_by").value_or(answeredByDesktop),
            .agentId = optionalText(object, "agent_id"),
            .gatewayId = optionalText(object, "gateway_id"),
            .rejectedBy = optionalText(object, "rejected_by"),
            .disconnectReason = optionalText(object, "disconnect_reason"),
            .resolvedAt = optionalDateTime(object, "resolved_at"),
            .disposition = optionalText(object, "disposition"),
            .notes = optionalText(object, "notes"),
            .createdAt =
                optionalDateTime(object, "created_at").value_or(PreciseDateTime{readingMoment})};
}

// disconnect_reason, resolved_at, disposition, notes and created_at are read by fromJson but never
// written here.
Json Call::toJson() const {
    Json object;
    object["id"] = id.toStdString();
    object["caller_number"] = callerNumber.toStdString();
    putDateTime(object, "started_at", startedAt);
    putDateTime(object, "ended_at", endedAt);
    if (durationSeconds)
        object["duration_seconds"] = *durationSeconds;
    object["status"] = status.toStdString();
    // answeredBy is not optional, so answered_by is written even when it is left at its default.
    object["answered_by"] = answeredBy.toStdString();
    putText(object, "agent_id", agentId);
    putText(object, "gateway_id", gatewayId);
    putText(object, "rejected_by", rejectedBy);
    return object;
}

QString Call::toString() const {
    return QStringLiteral("Call(id: ") + id + QStringLiteral(", caller: ") + callerNumber +
           QStringLiteral(", status: ") + status + QLatin1Char(')');
}

} // namespace telvane
