/*
 * Builds record SQL from column and field lists. rowToJson must get the same columns as the
 * columnList of its SELECT, since each JSON key reads the column at its own index.
 */
#include "record_sql.h"

#include "sqlite_db.h"
#include "utc_time.h"

namespace telvane::devbackend {

std::string columnList(std::span<const Column> columns) {
    std::string list;
    for (const auto &column : columns) {
        if (!list.empty())
            list += ", ";
        list += column.name;
    }
    return list;
}

nlohmann::ordered_json rowToJson(const Statement &row, std::span<const Column> columns) {
    auto record = nlohmann::ordered_json::object();
    int index = 0;
    for (const auto &column : columns) {
        auto &value = record[std::string(column.name)];
        if (row.isNull(index)) {
            value = nullptr;
        } else if (column.kind == ColumnKind::Integer) {
            value = row.integer(index);
        } else if (column.kind == ColumnKind::Time) {
            // Time columns pass through utcFormOfStored, so the JSON carries the wire form, not
            // the stored one.
            value = utcFormOfStored(row.text(index));
        } else {
            value = row.text(index);
        }
        ++index;
    }
    return record;
}

std::int64_t updateById(SqliteDb &db, std::string_view table, std::string_view id,
                        const std::vector<BodyFields::Entry> &entries) {
    std::string sql = "UPDATE " + std::string(table) + " SET ";
    // Entries phone_number and updated_at give "UPDATE gateways SET phone_number = ?, updated_at =
    // ? WHERE id = ?"; values bind in that order, with the id last.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        sql += i == 0 ? "" : ", ";
        sql += entries[i].first->key;
        sql += " = ?";
    }
    sql += " WHERE id = ?";
    auto statement = db.prepare(sql);
    for (const auto &entry : entries)
        statement.bindValue(entry.second);
    statement.bindText(id).run();
    return db.changes();
}

} // namespace telvane::devbackend
