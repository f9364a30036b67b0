/*
 * Reads and writes rows of the agents table through the shared database handle: sign-in by e-mail,
 * the full record with the agent's gateway attached, the pairing secret and the state an agent
 * reports. Each write opens a Transaction, runs one statement, checks m_db.changes() to turn an
 * unknown id into a 404 before commit, then commits. Writes that answer with a record reread it
 * through find after the commit. pairingSecret and rotatePairingSecret both end in storeNewSecret,
 * the one place a secret is made and saved.
 */
#include "agent_repository.h"

#include "body_fields.h"
#include "gateway_repository.h"
#include "http_error.h"
#include "record_sql.h"
#include "secrets.h"
#include "sqlite_db.h"
#include "utc_time.h"

#include <array>

namespace telvane::devbackend {

namespace {

// Columns that find selects and rowToJson turns into JSON, both built from this one array so the
// SELECT order and the JSON keys always line up; Time columns are read back from the stored time
// form.
constexpr std::array agentColumns{
    Column{"id", ColumnKind::Text},
    Column{"email", ColumnKind::Text},
    Column{"name", ColumnKind::Text},
    Column{"status", ColumnKind::Text},
    Column{"gateway_id", ColumnKind::Text},
    Column{"online_since", ColumnKind::Time},
    Column{"last_seen", ColumnKind::Time},
    Column{"in_call_since", ColumnKind::Time},
    Column{"current_caller_number", ColumnKind::Text},
    Column{"created_at", ColumnKind::Time},
};

// The 404 message shared by every lookup or write that finds no agent with the id.
const std::string agentNotFound = "Agent not found";

// Cuts leading and trailing whitespace: "  a@b \n" gives "a@b", and an empty or all-blank text
// gives "". The last non-space can't be npos once a first one was found.
std::string trimmed(const std::string &text) {
    constexpr const char *space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A present null (allowed by a Nullable rule) gives nullopt just like an absent key, so the bound
// parameter is NULL in both cases.
std::optional<std::string> optionalText(const BodyFields &fields, std::string_view key) {
    if (!fields.has(key))
        return std::nullopt;
    const auto *text = std::get_if<std::string>(&fields.value(key));
    return text ? std::optional(*text) : std::nullopt;
}

} // namespace

nlohmann::ordered_json AgentRepository::signIn(const std::string &email) {
    const std::string address = trimmed(email);
    // An e-mail of only whitespace is refused with 400 before any query runs.
    if (address.empty())
        throw badRequest("Email is required");
    auto row = m_db.prepare("SELECT id, name FROM agents WHERE email = ?");
    row.bindText(address);
    if (!row.step())
        throw notFound("No agent with this email");
    return {{"id", row.text(0)}, {"name", row.text(1)}};
}

nlohmann::ordered_json AgentRepository::find(const std::string &id) {
    auto row = m_db.prepare("SELECT " + columnList(agentColumns) + " FROM agents WHERE id = ?");
    row.bindText(id);
    if (!row.step())
        throw notFound(agentNotFound);
    auto record = rowToJson(row, agentColumns);
    // The gateway comes from a second query by agent id and is stored under "gateway" whatever
    // gatewayOfAgent returns.
    record["gateway"] = gatewayOfAgent(m_db, id);
    return record;
}

nlohmann::ordered_json AgentRepository::pairingSecret(const std::string &id) {
    auto row = m_db.prepare("SELECT pairing_secret FROM agents WHERE id = ?");
    row.bindText(id);
    if (!row.step())
        throw notFound(agentNotFound);
    // A stored secret is answered unchanged; a NULL column means none was made yet, so one is
    // created now. The row check above already turned an unknown id into a 404.
    if (const auto secret = row.optionalText(0))
        return {{"agent_id", id}, {"pairing_secret", *secret}};
    return storeNewSecret(id);
}

nlohmann::ordered_json AgentRepository::rotatePairingSecret(const std::string &id) {
    // Makes a new secret even when one exists, overwriting the old one.
    return storeNewSecret(id);
}

nlohmann::ordered_json AgentRepository::storeNewSecret(const std::string &id) {
    const std::string secret = newPairingSecret();
    Transaction transaction(m_db);
    m_db.prepare("UPDATE agents SET pairing_secret = ? WHERE id = ?")
        .bindText(secret)
        .bindText(id)
        .run();
    // Zero changed rows means no agent has this id; throwing here skips the commit.
    if (m_db.changes() == 0)
        throw notFound(agentNotFound);
    transaction.commit();
    return {{"agent_id", id}, {"pairing_secret", secret}};
}

nlohmann::ordered_json AgentRepository::heartbeat(const std::string &id, const BodyFields &fields) {
    const std::string &status = fields.text("status");
    // Taken once so last_seen and a newly set online_since carry the same instant.
    const std::string now = storedTimeForm(nowUtc());

    // ?1 is reused in the CASE and ?5 twice. Example: an agent with online_since NULL sends a
    // non-offline status at 10:00, giving online_since 10:00 and last_seen 10:00; a heartbeat at
    // 10:05 keeps online_since at 10:00 and sets last_seen to 10:05; status 'offline' clears
    // online_since.
    Transaction transaction(m_db);
    // A heartbeat is the agent's whole current state: fields it leaves out are cleared.
    m_db.prepare("UPDATE agents SET status = ?1, gateway_id = ?2, in_call_since = ?3, "
                 "current_caller_number = ?4, last_seen = ?5, "
                 "online_since = CASE WHEN ?1 = 'offline' THEN NULL "
                 "ELSE COALESCE(online_since, ?5) END WHERE id = ?6")
        .bindText(status)
        .bindOptional(optionalText(fields, "gateway_id"))
        .bindOptional(optionalText(fields, "in_call_since"))
        .bindOptional(optionalText(fields, "current_caller_number"))
        .bindText(now)
        .bindText(id)
        .run();
    if (m_db.changes() == 0)
        throw notFound(agentNotFound);
    transaction.commit();
    // Rereads the row so the answer carries the stored values and the gateway object.
    return find(id);
}

nlohmann::ordered_json AgentRepository::update(const std::string &id, const BodyFields &fields) {
    // Every agent update rule may be left out, so a body of {} gets here and is refused with 400.
    if (fields.entries().empty())
        throw badRequest("Nothing to update");
    Transaction transaction(m_db);
    // A zero result from updateById is taken as no agent with this id.
    if (updateById(m_db, "agents", id, fields.entries()) == 0)
        throw notFound(agentNotFound);
    transaction.commit();
    return find(id);
}

} // namespace telvane::devbackend
