/*
 * Stores and reads the calls table. insert and update take their column names from the rule keys
 * of already checked BodyFields, so client JSON never supplies SQL names. list builds its WHERE
 * clause from whichever CallFilter members are set. resolveMissed marks matching missed calls in
 * one UPDATE. Writes run in a Transaction, and the ones that answer with a record reread it
 * through find.
 */
#include "call_repository.h"

#include "body_fields.h"
#include "http_error.h"
#include "record_sql.h"
#include "sqlite_db.h"
#include "utc_time.h"

#include <array>

namespace telvane::devbackend {

namespace {

// Columns find and list select and rowToJson reads back, all in this order.
constexpr std::array callColumns{
    Column{"id", ColumnKind::Text},
    Column{"caller_number", ColumnKind::Text},
    Column{"started_at", ColumnKind::Time},
    Column{"ended_at", ColumnKind::Time},
    Column{"duration_seconds", ColumnKind::Integer},
    Column{"status", ColumnKind::Text},
    Column{"answered_by", ColumnKind::Text},
    Column{"agent_id", ColumnKind::Text},
    Column{"gateway_id", ColumnKind::Text},
    Column{"rejected_by", ColumnKind::Text},
    Column{"disconnect_reason", ColumnKind::Text},
    Column{"resolved_at", ColumnKind::Time},
    Column{"resolved_by_call_id", ColumnKind::Text},
    Column{"disposition", ColumnKind::Text},
    Column{"notes", ColumnKind::Text},
    Column{"created_at", ColumnKind::Time},
};

const std::string callNotFound = "Call not found";

} // namespace

nlohmann::ordered_json CallRepository::find(const std::string &id) {
    auto row = m_db.prepare("SELECT " + columnList(callColumns) + " FROM calls WHERE id = ?");
    row.bindText(id);
    if (!row.step())
        throw notFound(callNotFound);
    return rowToJson(row, callColumns);
}

// Two entries, id and caller_number, build "INSERT INTO calls (id, caller_number, created_at)
// VALUES (?, ?, ?) ...", so the columns and placeholders stay in step.
nlohmann::ordered_json CallRepository::insert(const BodyFields &fields) {
    std::string columns;
    std::string placeholders;
    for (const auto &entry : fields.entries()) {
        columns += std::string(entry.first->key) + ", ";
        placeholders += "?, ";
    }
    auto insert = m_db.prepare("INSERT INTO calls (" + columns + "created_at) VALUES (" +
                               placeholders + "?) ON CONFLICT (id) DO NOTHING");
    // Values are bound in the same entry order the column list was built in.
    for (const auto &entry : fields.entries())
        insert.bindValue(entry.second);
    // Fills the last placeholder, created_at.
    insert.bindText(storedTimeForm(nowUtc()));

    Transaction transaction(m_db);
    insert.run();
    if (m_db.changes() == 0)
        throw conflict("A call with this id exists already");
    transaction.commit();
    // The insert rules make "id" Required, so text("id") is present.
    return find(fields.text("id"));
}

nlohmann::ordered_json CallRepository::update(const std::string &id, const BodyFields &fields) {
    if (fields.entries().empty())
        throw badRequest("Nothing to update");
    Transaction transaction(m_db);
    if (updateById(m_db, "calls", id, fields.entries()) == 0)
        throw notFound(callNotFound);
    transaction.commit();
    return find(id);
}

nlohmann::ordered_json CallRepository::list(const CallFilter &filter) {
    // "1 = 1" lets each filter append " AND ..." without tracking whether it is the first.
    std::string sql = "SELECT " + columnList(callColumns) + " FROM calls WHERE 1 = 1";
    if (filter.agentId)
        sql += " AND agent_id = ?";
    if (filter.callerNumber)
        sql += " AND caller_number = ?";
    if (filter.since)
        sql += " AND started_at >= ?";
    // "started_at IS NULL" is 0 for dated rows and 1 for the rest, so undated calls come last;
    // ties fall back to created_at, then rowid.
    sql += " ORDER BY started_at IS NULL, started_at DESC, created_at DESC, rowid DESC LIMIT ?";

    auto rows = m_db.prepare(sql);
    // Binds in the same order the conditions were appended above; the limit is bound last.
    for (const auto *value : {&filter.agentId, &filter.callerNumber, &filter.since}) {
        if (*value)
            rows.bindText(**value);
    }
    rows.bindInteger(filter.limit);

    auto calls = nlohmann::ordered_json::array();
    while (rows.step())
        calls.push_back(rowToJson(rows, callColumns));
    return calls;
}

std::int64_t CallRepository::resolveMissed(const BodyFields &fields) {
    Transaction transaction(m_db);
    m_db.prepare("UPDATE calls SET resolved_at = ?, resolved_by_call_id = ? "
                 "WHERE agent_id = ? AND caller_number = ? AND status = 'missed' "
                 "AND resolved_at IS NULL AND started_at >= ?")
        .bindText(storedTimeForm(nowUtc()))
        .bindText(fields.text("resolved_by_call_id"))
        .bindText(fields.text("agent_id"))
        .bindText(fields.text("caller_number"))
        .bindText(fields.text("since"))
        .run();
    // Already resolved calls are excluded, so a repeated request with the same values counts 0.
    // "since" comes in stored time form and compares with started_at as text.
    const auto resolved = m_db.changes();
    transaction.commit();
    return resolved;
}

} // namespace telvane::devbackend
