#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace telvane::devbackend {

class BodyFields;
class SqliteDb;

// Agents: sign-in lookup, their record, pairing secret and reported status.
// Callers hold the database lock; every write is one transaction.
class AgentRepository {
public:
    explicit AgentRepository(SqliteDb &db)
        : m_db(db) {}

    // {"id", "name"} of the agent with that e-mail (trimmed, case-insensitive).
    nlohmann::ordered_json signIn(const std::string &email);
    // The agent record with its "gateway" object, or null when none is registered.
    nlohmann::ordered_json find(const std::string &id);
    // {"agent_id", "pairing_secret"}; the secret is made on the first request.
    nlohmann::ordered_json pairingSecret(const std::string &id);
    nlohmann::ordered_json rotatePairingSecret(const std::string &id);
    nlohmann::ordered_json heartbeat(const std::string &id, const BodyFields &fields);
    nlohmann::ordered_json update(const std::string &id, const BodyFields &fields);

private:
    nlohmann::ordered_json storeNewSecret(const std::string &id);

    SqliteDb &m_db;
};

} // namespace telvane::devbackend
