#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace telvane::devbackend {

class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value bound to a statement parameter.
using SqlValue = std::variant<std::nullptr_t, std::string, std::int64_t>;

class Statement;

// One connection to one database file. Not thread-safe: callers serialise access.
class SqliteDb {
public:
    // Opens the file, creating it when it does not exist.
    explicit SqliteDb(const std::string &path);
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // Runs fixed SQL without parameters (schema, transaction control).
    void exec(const char *sql);
    Statement prepare(std::string_view sql);
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

private:
    friend class Statement;
    friend class Transaction;
    [[noreturn]] void fail(const char *what) const;

    sqlite3 *m_db = nullptr;
};

class Statement {
public:
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&) = delete;

    // Binds the parameters in order, starting at the first.
    Statement &bindValue(const SqlValue &value);
    Statement &bindText(std::string_view text);
    Statement &bindInteger(std::int64_t number);
    Statement &bindOptional(const std::optional<std::string> &text);
    Statement &bindNull();

    // Runs to the next row; false when there is none.
    bool step();
    // Runs a statement that yields no rows.
    void run();

    bool isNull(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;

private:
    friend class SqliteDb;
    Statement(SqliteDb &db, sqlite3_stmt *stmt)
        : m_db(&db)
        , m_stmt(stmt) {}
    void check(int rc, const char *what);

    SqliteDb *m_db;
    sqlite3_stmt *m_stmt;
    int m_nextParameter = 1;
};

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(SqliteDb &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    SqliteDb &m_db;
    bool m_done = false;
};

} // namespace telvane::devbackend
