/*
 * Registers the /api routes on an httplib server and maps each one to the agent, gateway or call
 * repository, all sharing one database. Each route action reads the path id, query parameters or a
 * JSON body checked against one of the constexpr rule tables below, then calls a repository.
 * guarded wraps every action so it runs under the one mutex and every outcome, normal or thrown,
 * is written as a JSON answer. A server-wide error handler gives JSON answers for requests that no
 * route matched.
 */
#include "api_routes.h"

#include "body_fields.h"
#include "http_error.h"
#include "utc_time.h"

#include <array>
#include <charconv>

namespace telvane::devbackend {

namespace {

using Json = nlohmann::ordered_json;
using enum FieldKind;
using enum Presence;

// Each rule table lists the only keys its body may carry; any other key is a 400 "Unknown field".
// Presence decides whether a key may be left out and whether it may be null.
constexpr std::array signInRules{FieldRule{"email", Text, Required}};

// Nullable keys left out of a heartbeat are bound as NULL by the repository, so they clear the
// stored value.
constexpr std::array heartbeatRules{
    FieldRule{"status", Id, Required},
    FieldRule{"gateway_id", Text, Nullable},
    FieldRule{"in_call_since", DateTime, Nullable},
    FieldRule{"current_caller_number", Text, Nullable},
};

// The keys a client may change on an agent; status may be left out but not set to null.
constexpr std::array agentUpdateRules{
    FieldRule{"status", Id, Optional},
    FieldRule{"online_since", DateTime, Nullable},
};

constexpr std::array gatewayUpdateRules{
    FieldRule{"status", Id, Optional},
    FieldRule{"desktop_ws_url", Text, Nullable},
};

constexpr std::array registerRules{
    FieldRule{"agent_id", Id, Required},
    FieldRule{"pairing_secret", Id, Required},
    FieldRule{"phone_number", Text, Required},
};

// The order of the present entries follows this table and becomes the column order of the INSERT
// that CallRepository::insert builds.
constexpr std::array callInsertRules{
    FieldRule{"id", Id, Required},
    FieldRule{"caller_number", Text, Required},
    FieldRule{"started_at", DateTime, Nullable},
    FieldRule{"ended_at", DateTime, Nullable},
    FieldRule{"duration_seconds", Seconds, Nullable},
    FieldRule{"status", Id, Required},
    FieldRule{"answered_by", Text, Optional},
    FieldRule{"agent_id", Text, Nullable},
    FieldRule{"gateway_id", Text, Nullable},
    FieldRule{"rejected_by", Text, Nullable},
    FieldRule{"disconnect_reason", Text, Nullable},
    FieldRule{"disposition", Text, Nullable},
    FieldRule{"notes", Text, Nullable},
};

constexpr std::array callUpdateRules{
    FieldRule{"status", Id, Optional},
    FieldRule{"answered_by", Text, Optional},
    FieldRule{"ended_at", DateTime, Nullable},
    FieldRule{"duration_seconds", Seconds, Nullable},
    FieldRule{"disconnect_reason", Text, Nullable},
    FieldRule{"rejected_by", Text, Nullable},
    FieldRule{"caller_number", Text, Optional},
    FieldRule{"disposition", Text, Nullable},
    FieldRule{"notes", Text, Nullable},
};

// All four are Required, since CallRepository::resolveMissed reads each one with text().
constexpr std::array resolveMissedRules{
    FieldRule{"caller_number", Text, Required},
    FieldRule{"agent_id", Id, Required},
    FieldRule{"resolved_by_call_id", Id, Required},
    FieldRule{"since", DateTime, Required},
};

// Upper bound for the "limit" query parameter in callFilter.
constexpr int maxLimit = 1000;

// A query parameter that is there and not empty.
std::optional<std::string> queryText(const httplib::Request &request, const char *name) {
    if (!request.has_param(name))
        return std::nullopt;
    auto value = request.get_param_value(name);
    // An empty value counts as missing, so "?agent_id=" sets no filter.
    return value.empty() ? std::nullopt : std::optional(value);
}

// defaultLimit applies when "limit" is absent or empty. from_chars must consume the whole text and
// land in 1..1000: "20" passes, while "20x", "0" and "1001" give 400. "since" is parsed and turned
// into the stored time form so it compares as text with started_at.
CallFilter callFilter(const httplib::Request &request, int defaultLimit) {
    CallFilter filter;
    filter.limit = defaultLimit;
    if (const auto limit = queryText(request, "limit")) {
        const auto [end, error] =
            std::from_chars(limit->data(), limit->data() + limit->size(), filter.limit);
        if (error != std::errc() || end != limit->data() + limit->size() || filter.limit < 1 ||
            filter.limit > maxLimit)
            throw badRequest("limit must be a whole number from 1 to " + std::to_string(maxLimit));
    }
    filter.agentId = queryText(request, "agent_id");
    if (const auto since = queryText(request, "since")) {
        const auto moment = parseIsoDateTime(*since);
        if (!moment)
            throw badRequest("since must be an ISO 8601 date-time");
        filter.since = storedTimeForm(*moment);
    }
    return filter;
}

std::string pathId(const httplib::Request &request) {
    // matches[1] is the first regex capture, ([^/]+), so only routes whose pattern has that group
    // may call this.
    return request.matches[1].str();
}

void answer(httplib::Response &response, int status, const Json &body) {
    response.status = status;
    // The replace error handler swaps invalid UTF-8 in strings for a replacement character instead
    // of throwing while the answer is written.
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                         "application/json; charset=utf-8");
}

} // namespace

ApiRoutes::ApiRoutes(SqliteDb &db, std::optional<RealtimeCredentials> realtime)
    : m_agents(db)
    , m_gateways(db)
    , m_calls(db)
    , m_realtime(std::move(realtime)) {}

// The lock is taken inside the try, so actions run one at a time and the lock is released before a
// catch block writes its answer. HttpError is caught first to keep its own status; any other
// std::exception becomes a 500 carrying its message.
httplib::Server::Handler ApiRoutes::guarded(Action action) {
    return [this, action = std::move(action)](const httplib::Request &request,
                                              httplib::Response &response) {
        try {
            const std::lock_guard lock(m_mutex);
            const Reply reply = action(request);
            answer(response, reply.status, reply.body);
        } catch (const HttpError &error) {
            answer(response, error.status(), {{"error", error.what()}});
        } catch (const std::exception &error) {
            answer(response, 500, {{"error", std::string("Internal error: ") + error.what()}});
        }
    };
}

void ApiRoutes::install(httplib::Server &server) {
    // Body parsing happens inside the guarded action, so its 400 errors reach the client as JSON.
    const auto body = [](const httplib::Request &request, std::span<const FieldRule> rules) {
        return BodyFields::parse(request.body, rules);
    };

    server.Post("/api/agents/signin", guarded([this](const auto &r) { return signIn(r); }));
    server.Get("/api/agents/([^/]+)", guarded([this](const auto &r) {
                   return Reply{200, m_agents.find(pathId(r))};
               }));
    server.Patch("/api/agents/([^/]+)", guarded([this, body](const auto &r) {
                     return Reply{200, m_agents.update(pathId(r), body(r, agentUpdateRules))};
                 }));
    // [^/]+ can't span a slash, so the bare id routes above don't take these longer paths.
    server.Get("/api/agents/([^/]+)/pairing-secret", guarded([this](const auto &r) {
                   return Reply{200, m_agents.pairingSecret(pathId(r))};
               }));
    server.Post("/api/agents/([^/]+)/pairing-secret/rotate", guarded([this](const auto &r) {
                    return Reply{200, m_agents.rotatePairingSecret(pathId(r))};
                }));
    server.Post("/api/agents/([^/]+)/heartbeat", guarded([this, body](const auto &r) {
                    return Reply{200, m_agents.heartbeat(pathId(r), body(r, heartbeatRules))};
                }));

    server.Post("/api/gateways/register", guarded([this, body](const auto &r) {
                    return Reply{200, m_gateways.registerPhone(body(r, registerRules))};
                }));
    server.Get("/api/gateways/([^/]+)", guarded([this](const auto &r) {
                   return Reply{200, m_gateways.find(pathId(r))};
               }));
    server.Patch("/api/gateways/([^/]+)", guarded([this, body](const auto &r) {
                     return Reply{200, m_gateways.update(pathId(r), body(r, gatewayUpdateRules))};
                 }));

    server.Post("/api/calls", guarded([this, body](const auto &r) {
                    // 201 for a newly stored call.
                    return Reply{201, m_calls.insert(body(r, callInsertRules))};
                }));
    server.Get("/api/calls", guarded([this](const auto &r) { return listCalls(r); }));
    // GET "/api/calls/by-caller" has its own route; PATCH "/api/calls/([^/]+)" below would still
    // take "by-caller" as an id for PATCH.
    server.Get("/api/calls/by-caller", guarded([this](const auto &r) { return callsByCaller(r); }));
    server.Post("/api/calls/resolve-missed", guarded([this, body](const auto &r) {
                    const auto resolved = m_calls.resolveMissed(body(r, resolveMissedRules));
                    return Reply{200, {{"resolved_count", resolved}}};
                }));
    server.Patch("/api/calls/([^/]+)", guarded([this, body](const auto &r) {
                     return Reply{200, m_calls.update(pathId(r), body(r, callUpdateRules))};
                 }));

    // Requests no route took, and errors the HTTP layer raised itself, still answer JSON.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &, httplib::Response &response) {
            // Answers from guarded already carry a JSON body and pass through unchanged; only
            // empty-bodied errors from the HTTP layer get a JSON error here.
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            answer(response, response.status,
                   {{"error", response.status == 404 ? "Not found" : "Request failed"}});
            return httplib::Server::HandlerResponse::Handled;
        }));
}

ApiRoutes::Reply ApiRoutes::signIn(const httplib::Request &request) {
    const auto fields = BodyFields::parse(request.body, signInRules);
    Json agent = m_agents.signIn(fields.text("email"));
    // The realtime URL and key are added under "supabase" only when both were configured.
    if (m_realtime)
        agent["supabase"] = {{"url", m_realtime->url}, {"anon_key", m_realtime->anonKey}};
    return {200, agent};
}

ApiRoutes::Reply ApiRoutes::listCalls(const httplib::Request &request) {
    // Lists calls with at most 50 rows unless "limit" says otherwise.
    return {200, {{"data", m_calls.list(callFilter(request, 50))}}};
}

ApiRoutes::Reply ApiRoutes::callsByCaller(const httplib::Request &request) {
    // By-caller lists default to 10 rows; a missing or empty caller_number is a 400.
    auto filter = callFilter(request, 10);
    filter.callerNumber = queryText(request, "caller_number");
    if (!filter.callerNumber)
        throw badRequest("caller_number is required");
    return {200, {{"data", m_calls.list(filter)}}};
}

} // namespace telvane::devbackend
