#pragma once

#include "sqlite_db.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telvane::devbackend {

enum class FieldKind {
    Text,
    Id,       // non-empty text
    DateTime, // ISO 8601 text, kept in the stored time form
    Seconds,  // non-negative JSON integer
};

enum class Presence {
    Required, // present and not null
    Optional, // may be left out, not null
    Nullable, // may be left out or null
};

struct FieldRule {
    std::string_view key;
    FieldKind kind;
    Presence presence;
};

// The fields of one JSON object body that passed their rules, in the order of the rules, as
// values ready to bind. Anything else (bad JSON, unknown key, wrong type) is a 400 HttpError.
class BodyFields {
public:
    using Entry = std::pair<const FieldRule *, SqlValue>;

    static BodyFields parse(const std::string &body, std::span<const FieldRule> rules);

    bool has(std::string_view key) const;
    const SqlValue &value(std::string_view key) const;
    // The text of a present, non-null text field.
    const std::string &text(std::string_view key) const;
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

} // namespace telvane::devbackend
