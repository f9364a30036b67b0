/*
 * Turns an AgentPresenceSnapshot into the JSON payload for the presence channel, always with
 * agent_id and status, keys in a fixed order.
 */
#include "services/agent_presence_snapshot.h"

#include "utc_form.h"

namespace telvane {

nlohmann::ordered_json AgentPresenceSnapshot::toMap() const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["agent_id"] = agentId.toStdString();
    if (name)
        map["name"] = name->toStdString();
    map["status"] = status.toStdString();
    if (gatewayId)
        map["gateway_id"] = gatewayId->toStdString();
    if (inCallSince)
        map["in_call_since"] = toUtcForm(*inCallSince).toStdString();
    if (currentCallerNumber)
        map["current_caller_number"] = currentCallerNumber->toStdString();
    return map;
}

} // namespace telvane
