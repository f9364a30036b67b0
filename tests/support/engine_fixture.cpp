/*
 * Builds a CallStateNotifier against fakes and offers blocking helpers for tests. The constructor
 * writes the agent id, the fake backend URL and the WebSocket port into a settings file in a
 * temporary directory, and routes the agent record. Tests then adjust settings or timings, call
 * create() or start(), and drive the engine through the fake phone. Each wait polls with
 * QTest::qWaitFor for up to five seconds and returns false on timeout, leaving the assertion to
 * the caller. The request helpers read the fake backend's log.
 */
#include "engine_fixture.h"

#include "services/settings_keys.h"

#include <QHostAddress>
#include <QTest>

namespace telvane::test {

using namespace std::chrono_literals;

namespace {

// Upper bound, in milliseconds, of every wait in this fixture.
constexpr int kWaitMs = 5000;

} // namespace

EngineFixture::EngineFixture()
    : settings(dir.filePath(QStringLiteral("settings.ini")))
    , port(freePort()) {
    settings.setText(QString(settings_keys::agentId), QStringLiteral("agent-1"));
    settings.setText(QString(settings_keys::apiBaseUrl), backend.baseUrl());
    settings.setText(QString(settings_keys::wsPort), QString::number(port));
    backend.setRoute("GET", "/api/agents/agent-1",
                     FakeResponse::answer(200, R"({"id":"agent-1","name":"Agent One"})"));

    // Periodic timers stay out of the way unless a test shortens them.
    timings.heartbeatInterval = 1h;
    timings.idleCheckInterval = 1h;
    timings.callDurationTick = 1h;
    timings.summaryLifetime = 1h;
    timings.summaryExtension = 1h;
    // The short-ring hold is measured on the fake clock but waited out in real time.
    timings.shortRing = 300ms;
}

// dispose() runs only when create() was called; a fixture that never created an engine has nothing
// to tear down.
EngineFixture::~EngineFixture() {
    if (m_engine)
        m_engine->dispose();
}

void EngineFixture::create() {
    m_engine =
        std::make_unique<CallStateNotifier>(settings, notifier, realtime, clock, timings, [] {
            // The address lambda returns lanAddress alone on every call, whatever interfaces the
            // test machine has.
            return QList<QHostAddress>{QHostAddress(QString::fromLatin1(lanAddress))};
        });
    // Counts every stateChanged emission for publishedCount().
    QObject::connect(m_engine.get(), &CallStateNotifier::stateChanged,
                     [this](const CallState &) { ++m_published; });
}

bool EngineFixture::start() {
    create();
    // Identity loading is over once the agent's record is in; by then the server start and the
    // heartbeat's start have each sent one heartbeat.
    return QTest::qWaitFor(
        [this] {
            return m_engine->state().serverRunning && m_engine->state().agentName &&
                   heartbeats().size() >= 2;
        },
        kWaitMs);
}

bool EngineFixture::connectPhone() {
    phone.open(port);
    return QTest::qWaitFor([this] { return phone.isConnected() && m_engine->state().isConnected; },
                           kWaitMs);
}

bool EngineFixture::connectGateway() {
    if (!connectPhone())
        return false;
    phone.send(WsMessage{.type = WsMessageType::hello, .gatewayId = QStringLiteral("gw-1")});
    // The hello is handled once the desktop address has been published for the gateway.
    return QTest::qWaitFor(
        [this] {
            // body() parses each PATCH body as JSON and contains() checks for a top-level key, so
            // the wait ends at the first PATCH that names desktop_ws_url.
            for (const RecordedRequest &request : requests("PATCH", "/api/gateways/gw-1")) {
                if (body(request).contains("desktop_ws_url"))
                    return true;
            }
            return false;
        },
        kWaitMs);
}

bool EngineFixture::phoneSends(const WsMessage &message) {
    phone.send(message);
    return phone.roundTrip();
}

bool EngineFixture::ring(const QString &callId, const QString &caller) {
    return phoneSends({.type = WsMessageType::ringing, .caller = caller, .callId = callId});
}

bool EngineFixture::answer(const QString &callId) {
    return phoneSends({.type = WsMessageType::answered, .callId = callId});
}

QList<RecordedRequest> EngineFixture::requests(const QByteArray &method,
                                               const QByteArray &path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : backend.requests()) {
        // Compares against the path without its query string, so /x?a=1 counts as /x.
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

bool EngineFixture::waitForRequests(const QByteArray &method, const QByteArray &path, int count) {
    // The count is taken again on every poll, so requests that arrive during the wait are seen.
    return QTest::qWaitFor([&] { return requests(method, path).size() >= count; }, kWaitMs);
}

QList<nlohmann::ordered_json> EngineFixture::heartbeats() const {
    QList<nlohmann::ordered_json> bodies;
    for (const RecordedRequest &request : requests("POST", "/api/agents/agent-1/heartbeat"))
        bodies.append(body(request));
    return bodies;
}

// nlohmann's parse throws parse_error on a body that is not JSON, such as an empty one.
nlohmann::ordered_json EngineFixture::body(const RecordedRequest &request) {
    return nlohmann::ordered_json::parse(request.body.toStdString());
}

} // namespace telvane::test

namespace telvane::test {

bool EngineFixture::enablePresence() {
    // If the fake service cannot listen, no setting is changed and false is returned.
    if (!realtimeServer.listen())
        return false;
    settings.setText(QString(settings_keys::supabaseUrl), realtimeServer.serviceUrl());
    settings.setText(QString(settings_keys::supabaseAnonKey), QStringLiteral("anon"));
    // Let every publication through at once.
    timings.realtimeTrackWindow = 1ms;
    return true;
}

QList<nlohmann::ordered_json> EngineFixture::presence() const {
    QList<nlohmann::ordered_json> payloads;
    // Each track frame wraps the presence data under "payload"; at() throws if a frame lacks that
    // key.
    for (const auto &frame : realtimeServer.framesOf("track"))
        payloads.append(frame.payload().at("payload"));
    return payloads;
}

} // namespace telvane::test
