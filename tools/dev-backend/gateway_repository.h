#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace telvane::devbackend {

class BodyFields;
class SqliteDb;

// Phone gateways: their record, the desktop's updates and the phone's registration.
// Callers hold the database lock; every write is one transaction.
class GatewayRepository {
public:
    explicit GatewayRepository(SqliteDb &db)
        : m_db(db) {}

    nlohmann::ordered_json find(const std::string &id);
    nlohmann::ordered_json update(const std::string &id, const BodyFields &fields);
    // Registers the agent's phone when the pairing secret matches; an agent keeps one gateway,
    // so registering again updates it under the same id. Answers {"gateway_id", "agent_id"}.
    nlohmann::ordered_json registerPhone(const BodyFields &fields);

private:
    SqliteDb &m_db;
};

// The gateway record of an agent, or null. Shared with the agent record.
nlohmann::ordered_json gatewayOfAgent(SqliteDb &db, const std::string &agentId);

} // namespace telvane::devbackend
