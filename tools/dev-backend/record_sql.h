#pragma once

#include "body_fields.h"

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::devbackend {

class SqliteDb;
class Statement;

enum class ColumnKind { Text, Time, Integer };

// A column of a record as it goes out on the wire: same name in the table and in the JSON.
struct Column {
    std::string_view name;
    ColumnKind kind;
};

// "a, b, c" for a SELECT list.
std::string columnList(std::span<const Column> columns);

// The current row as a JSON object, NULL as JSON null, times in the UTC form.
nlohmann::ordered_json rowToJson(const Statement &row, std::span<const Column> columns);

// Sets the given fields of the row with that id and answers how many rows changed (0 or 1).
// Column names come from the field rules, which are fixed in code; values are bound.
std::int64_t updateById(SqliteDb &db, std::string_view table, std::string_view id,
                        const std::vector<BodyFields::Entry> &entries);

} // namespace telvane::devbackend
