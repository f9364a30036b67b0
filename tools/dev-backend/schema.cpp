/*
 * Creates the backend's tables and indexes and seeds one demo agent with its gateway, each
 * function in its own transaction. Both can run at every start: IF NOT EXISTS and INSERT OR IGNORE
 * leave existing tables and rows as they are.
 */
#include "schema.h"

#include "sqlite_db.h"
#include "utc_time.h"

namespace telvane::devbackend {

void createSchema(SqliteDb &db) {
    // Times are texts in the stored time form (see utc_time.h), so they sort as they read.
    Transaction transaction(db);
    // COLLATE NOCASE makes email unique regardless of letter case; gateways.agent_id is UNIQUE, so
    // each agent has at most one gateway.
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS agents (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'offline',
    gateway_id TEXT,
    online_since TEXT,
    last_seen TEXT,
    in_call_since TEXT,
    current_caller_number TEXT,
    pairing_secret TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS gateways (
    id TEXT PRIMARY KEY,
    agent_id TEXT NOT NULL UNIQUE REFERENCES agents(id),
    phone_number TEXT,
    status TEXT NOT NULL DEFAULT 'offline',
    desktop_ws_url TEXT,
    last_seen TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS calls (
    id TEXT PRIMARY KEY,
    caller_number TEXT NOT NULL,
    started_at TEXT,
    ended_at TEXT,
    duration_seconds INTEGER,
    status TEXT NOT NULL,
    answered_by TEXT NOT NULL DEFAULT 'desktop',
    agent_id TEXT,
    gateway_id TEXT,
    rejected_by TEXT,
    disconnect_reason TEXT,
    resolved_at TEXT,
    resolved_by_call_id TEXT,
    disposition TEXT,
    notes TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS calls_by_start ON calls (started_at);
CREATE INDEX IF NOT EXISTS calls_by_agent_caller ON calls (agent_id, caller_number);
)sql");
    transaction.commit();
}

void seedDemoAgent(SqliteDb &db) {
    const std::string now = storedTimeForm(nowUtc());
    Transaction transaction(db);
    // OR IGNORE skips the row when its id or email already exists, so a restart neither duplicates
    // nor resets the demo agent.
    db.prepare("INSERT OR IGNORE INTO agents (id, email, name, created_at) VALUES (?, ?, ?, ?)")
        .bindText(DemoAgent::id)
        .bindText(DemoAgent::email)
        .bindText(DemoAgent::name)
        .bindText(now)
        .run();
    // Inserted after the agent because agent_id references agents(id) and the connection enforces
    // foreign keys; status takes its 'offline' default.
    db.prepare("INSERT OR IGNORE INTO gateways (id, agent_id, phone_number, created_at, "
               "updated_at) VALUES (?, ?, ?, ?, ?)")
        .bindText(DemoAgent::gatewayId)
        .bindText(DemoAgent::id)
        .bindText(DemoAgent::phoneNumber)
        .bindText(now)
        .bindText(now)
        .run();
    transaction.commit();
}

} // namespace telvane::devbackend
