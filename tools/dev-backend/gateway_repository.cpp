/*
 * Reads, updates and registers rows of the gateways table as JSON records. selectOne builds each
 * read from gatewayColumns and converts the row with rowToJson. Writes run inside a Transaction,
 * which rolls back when an HttpError or SqliteError leaves before commit.
 */
#include "gateway_repository.h"

#include "body_fields.h"
#include "http_error.h"
#include "record_sql.h"
#include "secrets.h"
#include "sqlite_db.h"
#include "utc_time.h"

#include <array>

namespace telvane::devbackend {

namespace {

// Order matters: selectOne selects these columns, and rowToJson reads them back by this index.
constexpr std::array gatewayColumns{
    Column{"id", ColumnKind::Text},
    Column{"agent_id", ColumnKind::Text},
    Column{"phone_number", ColumnKind::Text},
    Column{"status", ColumnKind::Text},
    Column{"desktop_ws_url", ColumnKind::Text},
    Column{"last_seen", ColumnKind::Time},
    Column{"created_at", ColumnKind::Time},
    Column{"updated_at", ColumnKind::Time},
};

constexpr FieldRule updatedAt{"updated_at", FieldKind::DateTime, Presence::Optional};

const std::string invalidSecret = "Invalid pairing secret";

// Answers JSON null when no row matches. where goes into the SQL text, so callers pass only fixed
// column names such as "id" or "agent_id".
nlohmann::ordered_json selectOne(SqliteDb &db, std::string_view where, const std::string &key) {
    auto row = db.prepare("SELECT " + columnList(gatewayColumns) + " FROM gateways WHERE " +
                          std::string(where) + " = ?");
    row.bindText(key);
    return row.step() ? rowToJson(row, gatewayColumns) : nlohmann::ordered_json();
}

} // namespace

nlohmann::ordered_json gatewayOfAgent(SqliteDb &db, const std::string &agentId) {
    return selectOne(db, "agent_id", agentId);
}

nlohmann::ordered_json GatewayRepository::find(const std::string &id) {
    auto record = selectOne(m_db, "id", id);
    if (record.is_null())
        throw notFound("Gateway not found");
    return record;
}

nlohmann::ordered_json GatewayRepository::update(const std::string &id, const BodyFields &fields) {
    if (fields.entries().empty())
        throw badRequest("Nothing to update");
    auto entries = fields.entries();
    // entries is a copy, so stamping updated_at leaves the caller's fields unchanged.
    entries.emplace_back(&updatedAt, storedTimeForm(nowUtc()));

    Transaction transaction(m_db);
    // Zero changed rows means no gateway has that id; the throw skips commit, so the transaction
    // rolls back.
    if (updateById(m_db, "gateways", id, entries) == 0)
        throw notFound("Gateway not found");
    transaction.commit();
    return find(id);
}

nlohmann::ordered_json GatewayRepository::registerPhone(const BodyFields &fields) {
    const std::string &agentId = fields.text("agent_id");
    const std::string now = storedTimeForm(nowUtc());

    // Opened before the secret check, so the lookup and the upsert see the same agent and gateway
    // rows.
    Transaction transaction(m_db);
    auto agent = m_db.prepare("SELECT pairing_secret FROM agents WHERE id = ?");
    agent.bindText(agentId);
    // An unknown agent and an agent without a secret answer like a wrong secret, so the
    // answer tells nothing about which agents exist.
    const auto secret = agent.step() ? agent.optionalText(0) : std::nullopt;
    if (!secret || !equalsInConstantTime(*secret, fields.text("pairing_secret")))
        throw unauthorized(invalidSecret);

    auto existing = m_db.prepare("SELECT id FROM gateways WHERE agent_id = ?");
    existing.bindText(agentId);
    // Reusing the agent's gateway id sends the insert below into ON CONFLICT, which updates that
    // row and keeps its created_at; a new id inserts a fresh row.
    const std::string gatewayId = existing.step() ? existing.text(0) : newUuid();

    m_db.prepare("INSERT INTO gateways (id, agent_id, phone_number, status, last_seen, "
                 "created_at, updated_at) VALUES (?, ?, ?, 'online', ?, ?, ?) "
                 "ON CONFLICT (id) DO UPDATE SET phone_number = excluded.phone_number, "
                 "status = 'online', last_seen = excluded.last_seen, "
                 "updated_at = excluded.updated_at")
        .bindText(gatewayId)
        .bindText(agentId)
        .bindText(fields.text("phone_number"))
        .bindText(now)
        .bindText(now)
        .bindText(now)
        .run();
    transaction.commit();
    return {{"gateway_id", gatewayId}, {"agent_id", agentId}};
}

} // namespace telvane::devbackend
