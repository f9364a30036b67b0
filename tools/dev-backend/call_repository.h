#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace telvane::devbackend {

class BodyFields;
class SqliteDb;

// Which calls a list answers; every filter that is set must match.
struct CallFilter {
    std::optional<std::string> agentId;
    std::optional<std::string> callerNumber;
    std::optional<std::string> since; // stored time form; compared with "started_at"
    int limit = 50;
};

// The call log. Callers hold the database lock; every write is one transaction.
class CallRepository {
public:
    explicit CallRepository(SqliteDb &db)
        : m_db(db) {}

    nlohmann::ordered_json insert(const BodyFields &fields);
    nlohmann::ordered_json update(const std::string &id, const BodyFields &fields);
    // Newest first by "started_at"; calls without one come last.
    nlohmann::ordered_json list(const CallFilter &filter);
    // Marks the agent's unresolved missed calls from the number since the time as resolved by
    // the given call and answers how many there were.
    std::int64_t resolveMissed(const BodyFields &fields);

private:
    nlohmann::ordered_json find(const std::string &id);

    SqliteDb &m_db;
};

} // namespace telvane::devbackend
