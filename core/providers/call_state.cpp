/*
 * Builds a new CallState from an old one and a CallStateChange, field by field: a set field
 * replaces the old value and an unset one keeps it. For the optional fields that have a clear
 * flag, the flag beats both.
 */
#include "providers/call_state.h"

namespace telvane {

namespace {

template <typename T>
std::optional<T> clearedOr(bool clear, const std::optional<T> &given, const std::optional<T> &old) {
    // The flag is tested first, so {.callId = "b", .clearCallId = true} still leaves callId empty.
    if (clear)
        return std::nullopt;
    // Only presence is tested: an unset given keeps an old "a", while a given empty text still
    // replaces it.
    return given ? given : old;
}

} // namespace

CallState CallState::copyWith(const CallStateChange &change) const {
    // agentId and agentName use a plain fallback with no clear flag, so once set no change can
    // empty them.
    return {.isConnected = change.isConnected.value_or(isConnected),
            .isRinging = change.isRinging.value_or(isRinging),
            .isInCall = change.isInCall.value_or(isInCall),
            .isMuted = change.isMuted.value_or(isMuted),
            .isAway = change.isAway.value_or(isAway),
            .callerNumber = clearedOr(change.clearCaller, change.callerNumber, callerNumber),
            .callId = clearedOr(change.clearCallId, change.callId, callId),
            .callDuration = change.callDuration.value_or(callDuration),
            .error = clearedOr(change.clearError, change.error, error),
            .serverRunning = change.serverRunning.value_or(serverRunning),
            .isOutboundCall = change.isOutboundCall.value_or(isOutboundCall),
            .agentId = change.agentId ? change.agentId : agentId,
            .agentName = change.agentName ? change.agentName : agentName,
            .gatewayId = clearedOr(change.clearGateway, change.gatewayId, gatewayId),
            .gatewayPhone = clearedOr(change.clearGateway, change.gatewayPhone, gatewayPhone),
            .lastCallSummary =
                clearedOr(change.clearLastCallSummary, change.lastCallSummary, lastCallSummary)};
}

} // namespace telvane
