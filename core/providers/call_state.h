#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace telvane {

// What the post-call panel shows about the call that just finished.
struct CallSummary {
    QString callId = {};
    QString callerNumber = {};
    std::chrono::seconds duration{0};
};

// The arguments of CallState::copyWith: a set field replaces the old value, an unset one keeps
// it. Meant for designated initialisers: s.copyWith({.isRinging = true, .clearError = true}).
struct CallStateChange {
    std::optional<bool> isConnected = std::nullopt;
    std::optional<bool> isRinging = std::nullopt;
    std::optional<bool> isInCall = std::nullopt;
    std::optional<bool> isMuted = std::nullopt;
    std::optional<bool> isAway = std::nullopt;
    std::optional<QString> callerNumber = std::nullopt;
    std::optional<QString> callId = std::nullopt;
    std::optional<std::chrono::seconds> callDuration = std::nullopt;
    std::optional<QString> error = std::nullopt;
    std::optional<bool> serverRunning = std::nullopt;
    std::optional<bool> isOutboundCall = std::nullopt;
    std::optional<QString> agentId = std::nullopt;
    std::optional<QString> agentName = std::nullopt;
    std::optional<QString> gatewayId = std::nullopt;
    std::optional<QString> gatewayPhone = std::nullopt;
    std::optional<CallSummary> lastCallSummary = std::nullopt;

    // Each clear flag wins over a value given for the same field.
    bool clearCaller = false;
    bool clearCallId = false;
    bool clearError = false;
    bool clearGateway = false; // gatewayId and gatewayPhone together
    bool clearLastCallSummary = false;
};

// The one snapshot of everything live. Replaced whole on every change and published even when
// nothing differs, so it deliberately has no operator==. A default-constructed value is the
// initial snapshot.
struct CallState {
    bool isConnected = false;
    bool isRinging = false;
    bool isInCall = false;
    bool isMuted = false;
    bool isAway = false;
    std::optional<QString> callerNumber = std::nullopt;
    std::optional<QString> callId = std::nullopt;
    std::chrono::seconds callDuration{0};
    std::optional<QString> error = std::nullopt;
    bool serverRunning = false;
    bool isOutboundCall = false;
    std::optional<QString> agentId = std::nullopt;
    std::optional<QString> agentName = std::nullopt;
    std::optional<QString> gatewayId = std::nullopt;
    std::optional<QString> gatewayPhone = std::nullopt;
    std::optional<CallSummary> lastCallSummary = std::nullopt;

    // agentId and agentName can only be set this way, never emptied: sign-out starts afresh.
    [[nodiscard]] CallState copyWith(const CallStateChange &change) const;
    bool isIdentified() const { return agentId && !agentId->isEmpty(); }
};

} // namespace telvane
