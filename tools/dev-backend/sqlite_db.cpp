/*
 * Wraps the SQLite C API in RAII types: SqliteDb owns the connection, Statement owns one prepared
 * statement and binds its parameters left to right, and Transaction brackets a group of writes.
 * Failing calls throw SqliteError with SQLite's message, so callers check no return codes. A
 * Statement holds a pointer to its SqliteDb and must not outlive it.
 */
#include "sqlite_db.h"

#include <sqlite3.h>

namespace telvane::devbackend {

SqliteDb::SqliteDb(const std::string &path) {
    const int rc =
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle carrying the message, so the message is read from
        // there when present, and the handle is closed before the throw.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        throw SqliteError("cannot open database " + path + ": " + message);
    }
    // Lets another reader (sqlite3 shell, a test) look at the file while we write.
    sqlite3_busy_timeout(m_db, 5000);
    // SQLite enforces foreign keys per connection, so this runs on every open.
    exec("PRAGMA foreign_keys = ON");
}

SqliteDb::~SqliteDb() {
    sqlite3_close(m_db);
}

void SqliteDb::exec(const char *sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("exec");
}

Statement SqliteDb::prepare(std::string_view sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK)
        fail("prepare");
    return Statement(*this, stmt);
}

std::int64_t SqliteDb::changes() const {
    return sqlite3_changes(m_db);
}

void SqliteDb::fail(const char *what) const {
    throw SqliteError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(m_db));
}

Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db)
    , m_stmt(other.m_stmt)
    , m_nextParameter(other.m_nextParameter) {
    other.m_stmt = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::check(int rc, const char *what) {
    if (rc != SQLITE_OK)
        m_db->fail(what);
}

Statement &Statement::bindValue(const SqlValue &value) {
    if (const auto *text = std::get_if<std::string>(&value))
        return bindText(*text);
    if (const auto *number = std::get_if<std::int64_t>(&value))
        return bindInteger(*number);
    return bindNull();
}

Statement &Statement::bindNull() {
    check(sqlite3_bind_null(m_stmt, m_nextParameter++), "bind");
    return *this;
}

Statement &Statement::bindText(std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before the statement runs.
    check(sqlite3_bind_text(m_stmt, m_nextParameter++, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement &Statement::bindInteger(std::int64_t number) {
    check(sqlite3_bind_int64(m_stmt, m_nextParameter++, number), "bind");
    return *this;
}

Statement &Statement::bindOptional(const std::optional<std::string> &text) {
    return text ? bindText(*text) : bindNull();
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_db->fail("step");
    return false;
}

void Statement::run() {
    while (step()) {
    }
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
    // The text is fetched before its byte count, the order SQLite recommends; a NULL column gives
    // an empty string.
    const auto *chars = sqlite3_column_text(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return chars ? std::string(reinterpret_cast<const char *>(chars), static_cast<size_t>(size))
                 : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

Transaction::Transaction(SqliteDb &db)
    : m_db(db) {
    // IMMEDIATE takes the write lock at once, so no other writer can come between a read and a
    // later write in the same transaction.
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!m_done)
        sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace telvane::devbackend
