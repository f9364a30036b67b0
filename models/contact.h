#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace telvane {

// One saved number; kept only on this PC.
struct Contact {
    QString id = {};
    QString name = {};
    QString phone = {};

    // Throws FormatError unless "id", "name" and "phone" are all present as strings.
    static Contact fromJson(const nlohmann::ordered_json &object);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const Contact &, const Contact &) = default;
};

} // namespace telvane
