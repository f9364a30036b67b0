#pragma once

#include "agent_repository.h"
#include "backend_options.h"
#include "call_repository.h"
#include "gateway_repository.h"

#include <functional>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace telvane::devbackend {

class SqliteDb;

// The REST endpoints under /api: request parsing and answers. The server runs handlers on
// several threads; one lock keeps the single database connection to one request at a time.
class ApiRoutes {
public:
    ApiRoutes(SqliteDb &db, std::optional<RealtimeCredentials> realtime);

    void install(httplib::Server &server);

private:
    struct Reply {
        int status = 200;
        nlohmann::ordered_json body;
    };
    using Action = std::function<Reply(const httplib::Request &)>;

    httplib::Server::Handler guarded(Action action);

    Reply signIn(const httplib::Request &request);
    Reply listCalls(const httplib::Request &request);
    Reply callsByCaller(const httplib::Request &request);

    std::mutex m_mutex;
    AgentRepository m_agents;
    GatewayRepository m_gateways;
    CallRepository m_calls;
    std::optional<RealtimeCredentials> m_realtime;
};

} // namespace telvane::devbackend
