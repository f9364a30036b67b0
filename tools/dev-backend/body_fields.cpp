/*
 * Checks a JSON request body against a span of FieldRules and keeps the accepted values as
 * SqlValues, in rule order. parse first refuses any key that has no rule, then goes through the
 * rules, enforcing presence and converting each present value by kind in readValue. has, value and
 * text look entries up by key. Each entry keeps a pointer to its rule, so the rule span must
 * outlive the BodyFields.
 */
#include "body_fields.h"

#include "http_error.h"
#include "utc_time.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace telvane::devbackend {

namespace {

using Json = nlohmann::ordered_json;

// Quotes a key for error messages.
std::string keyName(std::string_view key) {
    return '"' + std::string(key) + '"';
}

// Null is handled before the kind: only a Nullable rule takes it, as a null SqlValue; Required and
// Optional both refuse an explicit null.
SqlValue readValue(const FieldRule &rule, const Json &value) {
    const std::string name = keyName(rule.key);
    if (value.is_null()) {
        if (rule.presence != Presence::Nullable)
            throw badRequest("Field " + name + " must not be null");
        return nullptr;
    }
    switch (rule.kind) {
    case FieldKind::Text:
        if (!value.is_string())
            throw badRequest("Field " + name + " must be a text");
        return value.get<std::string>();
    case FieldKind::Id:
        if (!value.is_string() || value.get_ref<const std::string &>().empty())
            throw badRequest("Field " + name + " must be a non-empty text");
        return value.get<std::string>();
    // Date-times are stored in one text form, so stored and compared values match as text.
    case FieldKind::DateTime: {
        const auto moment = value.is_string()
                                ? parseIsoDateTime(value.get_ref<const std::string &>())
                                : std::nullopt;
        if (!moment)
            throw badRequest("Field " + name + " must be an ISO 8601 date-time text");
        return storedTimeForm(*moment);
    }
    // Unsigned integers up to INT64_MAX and non-negative signed ones pass: 90 gives 90, -5 and 3.5
    // give 400, and 3.0 is refused because it isn't a JSON integer.
    case FieldKind::Seconds:
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value.get<std::uint64_t>());
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
            return value.get<std::int64_t>();
        throw badRequest("Field " + name + " must be a whole number of seconds, 0 or more");
    }
    // Reached only for a kind value outside the enum.
    throw std::logic_error("unhandled field kind");
}

} // namespace

BodyFields BodyFields::parse(const std::string &body, std::span<const FieldRule> rules) {
    // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
    const Json json = Json::parse(body, nullptr, false);
    if (json.is_discarded())
        throw badRequest("Body is not valid JSON");
    if (!json.is_object())
        throw badRequest("Body must be a JSON object");

    // Unknown keys are checked before missing ones, so a body with both kinds of fault reports the
    // unknown key.
    for (const auto &item : json.items()) {
        const auto known = std::ranges::any_of(
            rules, [&](const FieldRule &rule) { return rule.key == item.key(); });
        if (!known)
            throw badRequest("Unknown field " + keyName(item.key()));
    }

    BodyFields fields;
    for (const auto &rule : rules) {
        const auto found = json.find(std::string(rule.key));
        if (found == json.end()) {
            if (rule.presence == Presence::Required)
                throw badRequest("Missing field " + keyName(rule.key));
            continue;
        }
        fields.m_entries.emplace_back(&rule, readValue(rule, *found));
    }
    return fields;
}

bool BodyFields::has(std::string_view key) const {
    return std::ranges::any_of(m_entries, [&](const Entry &e) { return e.first->key == key; });
}

// An absent key is a logic_error, which guarded turns into a 500; callers check has first or ask
// only for Required keys.
const SqlValue &BodyFields::value(std::string_view key) const {
    const auto found =
        std::ranges::find_if(m_entries, [&](const Entry &e) { return e.first->key == key; });
    if (found == m_entries.end())
        throw std::logic_error("field not present: " + std::string(key));
    return found->second;
}

// std::get throws if the value isn't text, for example a null from a Nullable rule.
const std::string &BodyFields::text(std::string_view key) const {
    return std::get<std::string>(value(key));
}

} // namespace telvane::devbackend
