#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace telvane {

// One presence payload of an agent, as the call engine publishes it.
struct AgentPresenceSnapshot {
    QString agentId{};
    std::optional<QString> name{};
    QString status{}; // "online", "away" or "in_call"
    std::optional<QString> gatewayId{};
    std::optional<QDateTime> inCallSince{};
    std::optional<QString> currentCallerNumber{};

    // The payload: absent fields give no key; present ones (even empty texts) are included.
    nlohmann::ordered_json toMap() const;
};

} // namespace telvane
