// The call engine's life: identity, server, gateway hello, phone link, heartbeat, away status,
// sign-out and sign-in again.
#include "engine_fixture.h"
#include "services/settings_keys.h"
#include "utc_form.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTest>

using namespace telvane;
using namespace telvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Heartbeat path for agent-1, the agent id the fixture's settings provide (the identity test below
// reads it back from the state). Tests count POSTs to this path to see whether the heartbeat timer
// fires.
const QByteArray kHeartbeat = "/api/agents/agent-1/heartbeat";

} // namespace

// Each slot builds its own EngineFixture, so no engine, backend, clock or settings state carries
// from one test to the next.
class TestCallEngineLifecycle : public QObject {
    Q_OBJECT
private slots:
    void missingIdentityStartsNothing_data();
    void missingIdentityStartsNothing();
    void identityLoadingServesTheAgent();
    void storedGatewayGetsTheDesktopAddress();
    void serverStartFailureIsShown();
    void helloStoresTheGateway();
    void helloWhoseLookupFailsStillPublishes();
    void helloWithoutGatewayChangesNothing();
    void gatewayRecordArrivingAfterThePhoneLeftIsDropped();
    void serverErrorsBecomeTheError();
    void phoneLostDuringACallFailsIt();
    void phoneLostWhileIdleOnlyClearsTheGateway();
    void phoneLostWhileRingingIsMissed();
    void heartbeatBodyFollowsTheStatus();
    void periodicHeartbeatReportsAway();
    void heartbeatWaitsWhileTheServerIsStopped();
    void presenceFollowsTheAgent();
    void awayAfterExactlyThirtyMinutes();
    void awayNeverDuringAConnectedCall();
    void activityDoesNotClearAway();
    void dismissAwaySendsAHeartbeat();
    void stopServerReportsTheAgentOffline();
    void signOutOrder();
    void leavingDuringACallKeepsTheAgentOffline_data();
    void leavingDuringACallKeepsTheAgentOffline();
    void agentRecordArrivingAfterSignOutIsDropped();
    void signInAgainInTheSameRun();
    void disposeReportsTheAgentOffline();
};

// Each row blanks one of the two settings the engine needs to identify the agent, and the test
// runs once per row.
void TestCallEngineLifecycle::missingIdentityStartsNothing_data() {
    QTest::addColumn<QString>("emptyKey");
    QTest::newRow("no agent id") << QString(settings_keys::agentId);
    QTest::newRow("no base URL") << QString(settings_keys::apiBaseUrl);
}

void TestCallEngineLifecycle::missingIdentityStartsNothing() {
    QFETCH(QString, emptyKey);

    // With 20ms heartbeat and idle-check intervals, anything the engine wrongly started would act
    // several times within the 200ms waits below.
    EngineFixture f;
    f.timings.heartbeatInterval = 20ms;
    f.timings.idleCheckInterval = 20ms;
    f.settings.setText(emptyKey, QString());
    f.create();

    // qWaitFor returning false means nothing was published for the whole 200ms.
    QVERIFY(!QTest::qWaitFor([&] { return f.publishedCount() > 0; }, 200));
    QVERIFY(!f.state().serverRunning);
    QCOMPARE(f.state().agentId, std::nullopt);
    // Not even the agent lookup reaches the backend when either setting is missing.
    QVERIFY(f.backend.requests().isEmpty());
}

void TestCallEngineLifecycle::identityLoadingServesTheAgent() {
    EngineFixture f;
    // The agent record carries both the name and a gateway phone, so one lookup fills two state
    // fields.
    f.backend.setRoute(
        "GET", "/api/agents/agent-1",
        FakeResponse::answer(200, R"({"name":"Ann","gateway":{"phone_number":"+63 917"}})"));
    QVERIFY(f.start());
    QCOMPARE(f.state().agentId, u"agent-1"_s);
    // The id is set at once, but the name arrives with the asynchronous lookup, hence the retrying
    // compare.
    QTRY_COMPARE(f.state().agentName, u"Ann"_s);
    QCOMPARE(f.state().gatewayPhone, u"+63 917"_s);

    // No phone has connected yet, so the first heartbeat has no gateway_id.
    QCOMPARE(f.heartbeats()[0], Json({{"status", "online"}}));
    // Loading the identity leaves the server able to accept a phone.
    QVERIFY(f.connectPhone());
}

void TestCallEngineLifecycle::storedGatewayGetsTheDesktopAddress() {
    EngineFixture f;
    // A gateway id already stored in settings is acted on at start, with no hello from a phone.
    f.settings.setText(QString(settings_keys::connectedGatewayId), u"gw-0"_s);
    QVERIFY(f.start());

    QVERIFY(f.waitForRequests("PATCH", "/api/gateways/gw-0"));
    // The desktop address is built from the fixture's host address and the port the engine listens
    // on.
    QCOMPARE(EngineFixture::body(f.requests("PATCH", "/api/gateways/gw-0")[0]),
             Json({{"desktop_ws_url", "ws://192.0.2.10:" + std::to_string(f.port)}}));
}

void TestCallEngineLifecycle::serverStartFailureIsShown() {
    EngineFixture f;
    // Binding f.port before the engine is created makes the engine's own listen fail.
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, f.port));
    f.create();

    QTRY_VERIFY(f.state().error.has_value());
    // The full error text is printed if the prefix check fails.
    QVERIFY2(f.state().error->startsWith(u"Failed to start server: "_s),
             qPrintable(*f.state().error));
    QVERIFY(!f.state().serverRunning);
    // Identified, but with no server and no call there is nothing to report.
    QVERIFY(f.waitForRequests("GET", "/api/agents/agent-1"));
    QVERIFY(!QTest::qWaitFor([&] { return !f.requests("POST", kHeartbeat).isEmpty(); }, 200));
}

void TestCallEngineLifecycle::helloStoresTheGateway() {
    EngineFixture f;
    f.backend.setRoute("GET", "/api/gateways/gw-1",
                       FakeResponse::answer(200, R"({"id":"gw-1","phone_number":"+63 999"})"));
    // The gateway lookup returns a phone different from any agent record, so the phone checked
    // below must have come from it.
    QVERIFY(f.start());
    QVERIFY(f.connectGateway());

    // Plain compares: the id is stored in state and settings as soon as the hello is handled,
    // before the lookup answers.
    QCOMPARE(f.state().gatewayId, u"gw-1"_s);
    QCOMPARE(f.settings.text(QString(settings_keys::connectedGatewayId)), u"gw-1"_s);
    // The phone waits for the asynchronous gateway lookup, hence the retrying compare.
    QTRY_COMPARE(f.state().gatewayPhone, u"+63 999"_s);
    QCOMPARE(f.settings.text(QString(settings_keys::gatewayPhone)), u"+63 999"_s);
    QVERIFY(f.waitForRequests("PATCH", "/api/gateways/gw-1"));
    QCOMPARE(EngineFixture::body(f.requests("PATCH", "/api/gateways/gw-1")[0]),
             Json({{"desktop_ws_url", "ws://192.0.2.10:" + std::to_string(f.port)}}));
}

void TestCallEngineLifecycle::helloWhoseLookupFailsStillPublishes() {
    EngineFixture f;
    f.backend.setRoute(
        "GET", "/api/agents/agent-1",
        FakeResponse::answer(200, R"({"name":"Ann","gateway":{"phone_number":"+63 917"}})"));
    // A 404 makes the gateway lookup fail after the hello has been handled.
    f.backend.setRoute("GET", "/api/gateways/gw-1",
                       FakeResponse::answer(404, R"({"error":"no such gateway"})"));
    QVERIFY(f.start());
    // Waiting for the agent record first keeps it from landing after the hello and hiding what the
    // failed lookup did.
    QTRY_COMPARE(f.state().gatewayPhone, u"+63 917"_s);
    QVERIFY(f.connectGateway());

    QVERIFY(f.waitForRequests("PATCH", "/api/gateways/gw-1"));
    QCOMPARE(f.settings.text(QString(settings_keys::connectedGatewayId)), u"gw-1"_s);
    // The failed lookup writes no phone setting, and the state keeps the phone from the agent
    // record.
    QCOMPARE(f.settings.text(QString(settings_keys::gatewayPhone)), std::nullopt);
    QCOMPARE(f.state().gatewayPhone, u"+63 917"_s);
}

void TestCallEngineLifecycle::helloWithoutGatewayChangesNothing() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    // Baseline taken after the phone connects, so only the hello itself is measured.
    const int published = f.publishedCount();

    QVERIFY(f.phoneSends({.type = WsMessageType::hello}));
    QCOMPARE(f.publishedCount(), published);
    QCOMPARE(f.settings.text(QString(settings_keys::connectedGatewayId)), std::nullopt);
}

void TestCallEngineLifecycle::gatewayRecordArrivingAfterThePhoneLeftIsDropped() {
    EngineFixture f;
    // hold() leaves the gateway lookup unanswered until answerHeld releases it.
    f.backend.setRoute("GET", "/api/gateways/gw-1", FakeResponse::hold());
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    f.phone.send(WsMessage{.type = WsMessageType::hello, .gatewayId = u"gw-1"_s});
    // Waiting until the lookup is held makes sure it is in flight before the phone leaves.
    QTRY_COMPARE(f.backend.heldCount(), 1);
    f.phone.close();
    QTRY_COMPARE(f.state().gatewayId, std::nullopt);

    // The late answer comes after the gateway was cleared on disconnect.
    QVERIFY(f.backend.answerHeld(FakeResponse::answer(200, R"({"phone_number":"0999"})")));
    QVERIFY(!QTest::qWaitFor(
        [&] {
            // Any of these would mean the stale record was applied. The PATCH count may be one,
            // since the hello itself can send one, but not more.
            return f.state().gatewayPhone ||
                   f.settings.text(QString(settings_keys::gatewayPhone)) ||
                   f.requests("PATCH", "/api/gateways/gw-1").size() > 1;
        },
        300));
}

void TestCallEngineLifecycle::serverErrorsBecomeTheError() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    // Text that is not JSON reaches the engine's message parsing.
    f.phone.sendText(u"not json"_s);
    // roundTrip is waited on before the error field is read.
    QVERIFY(f.phone.roundTrip());
    QVERIFY(f.state().error.has_value());
    QVERIFY(f.state().error->startsWith(u"Invalid message: "_s));
}

void TestCallEngineLifecycle::phoneLostDuringACallFailsIt() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectGateway());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    QVERIFY(f.answer(u"c1"_s));
    // Thirty seconds on the fake clock give the answered call a duration before the phone is lost.
    f.clock.advance(30s);

    f.phone.close();
    QTRY_VERIFY(!f.state().isConnected);
    QVERIFY(!f.state().isInCall);
    QCOMPARE(f.state().gatewayId, std::nullopt);
    QCOMPARE(f.state().gatewayPhone, std::nullopt);
    // A call lost this way leaves no last-call summary.
    QCOMPARE(f.state().lastCallSummary.has_value(), false);

    // Two PATCHes are expected on the call: the answered write and the failed write.
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1", 2));
    // The answered and failed writes travel on separate connections: find the failed one.
    Json failed;
    for (const auto &request : f.requests("PATCH", "/api/calls/c1")) {
        if (EngineFixture::body(request)["status"] == "failed")
            failed = EngineFixture::body(request);
    }
    // ended_at is a time, so only its presence is checked before the rest of the body is compared
    // exactly.
    QVERIFY(failed.contains("ended_at"));
    failed.erase("ended_at");
    QCOMPARE(failed, Json({{"status", "failed"}}));
    QVERIFY(f.waitForRequests("PATCH", "/api/gateways/gw-1", 2));
    // Entry 0 is the desktop address written after the hello, and entry 1 is the offline write
    // caused by the disconnect.
    QCOMPARE(EngineFixture::body(f.requests("PATCH", "/api/gateways/gw-1")[1]),
             Json({{"status", "offline"}}));
}

void TestCallEngineLifecycle::phoneLostWhileIdleOnlyClearsTheGateway() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectGateway());
    QVERIFY(f.waitForRequests("PATCH", "/api/gateways/gw-1"));
    // The baseline follows the desktop-address PATCH, so exactly one more request, the offline
    // write, is allowed below.
    const qsizetype before = f.backend.requests().size();

    f.phone.close();
    QTRY_COMPARE(f.state().gatewayId, std::nullopt);
    QVERIFY(!f.state().isConnected);
    // Losing the phone leaves the server running for the next one.
    QVERIFY(f.state().serverRunning);
    QVERIFY(f.waitForRequests("PATCH", "/api/gateways/gw-1", 2));
    QCOMPARE(EngineFixture::body(f.requests("PATCH", "/api/gateways/gw-1")[1]),
             Json({{"status", "offline"}}));
    // Over 200ms nothing beyond that single offline write reaches the backend.
    QVERIFY(!QTest::qWaitFor([&] { return f.backend.requests().size() > before + 1; }, 200));
}

void TestCallEngineLifecycle::phoneLostWhileRingingIsMissed() {
    EngineFixture f;
    // shortRing is 3s and the clock then moves 5s while ringing, so the ring has lasted past it
    // when the phone leaves.
    f.timings.shortRing = 3s;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    f.clock.advance(5s);

    f.phone.close();
    QTRY_VERIFY(!f.state().isRinging);
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1"));
    // A ringing call lost with the phone is recorded as missed, not failed.
    QCOMPARE(EngineFixture::body(f.requests("PATCH", "/api/calls/c1")[0])["status"],
             Json("missed"));
}

void TestCallEngineLifecycle::heartbeatBodyFollowsTheStatus() {
    EngineFixture f;
    QVERIFY(f.start());
    // At start, with no gateway, the body is only the status.
    QCOMPARE(f.heartbeats().constLast(), Json({{"status", "online"}}));
    QVERIFY(f.connectGateway());

    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    const QDateTime answeredAt = f.clock.now();
    QVERIFY(f.answer(u"c1"_s));
    // After the first heartbeat, two more have been sent by the time the call is answered.
    QTRY_COMPARE(f.heartbeats().size(), 3);
    // The in_call body carries the gateway, the answer time from the fake clock in UTC form, and
    // the caller number.
    QCOMPARE(f.heartbeats().constLast(),
             Json({{"status", "in_call"},
                   {"gateway_id", "gw-1"},
                   {"in_call_since", toUtcForm(answeredAt).toStdString()},
                   {"current_caller_number", "0917"}}));

    f.engine().hangupCall();
    QTRY_COMPARE(f.heartbeats().size(), 4);
    // After hangup the status returns to online, and the gateway id is kept.
    QCOMPARE(f.heartbeats().constLast(), Json({{"status", "online"}, {"gateway_id", "gw-1"}}));
}

void TestCallEngineLifecycle::periodicHeartbeatReportsAway() {
    EngineFixture f;
    f.timings.idleCheckInterval = 20ms;
    f.timings.heartbeatInterval = 50ms;
    QVERIFY(f.start());
    // Thirty minutes on the fake clock reach the idle limit, and the 20ms idle check then sets
    // away.
    f.clock.advance(30min);
    QTRY_VERIFY(f.state().isAway);
    // The next periodic heartbeat, at most 50ms later, carries the away status.
    QTRY_COMPARE(f.heartbeats().constLast(), Json({{"status", "away"}}));
}

void TestCallEngineLifecycle::heartbeatWaitsWhileTheServerIsStopped() {
    EngineFixture f;
    f.timings.heartbeatInterval = 30ms;
    QVERIFY(f.start());
    // At least four heartbeats at 30ms show that the periodic timer is running.
    QTRY_VERIFY(f.heartbeats().size() >= 4);

    // Stopping waits for the agent's offline report, which follows the last heartbeat.
    QCoro::waitFor(f.engine().stopServer());
    // The count is read after stopServer returns, so any heartbeat sent before the stop is already
    // included.
    const int sent = f.requests("POST", kHeartbeat).size();
    QVERIFY(!QTest::qWaitFor([&] { return f.requests("POST", kHeartbeat).size() > sent; }, 200));

    QCoro::waitFor(f.engine().startServer());
    // At least two more heartbeats after the restart show that the timer resumed.
    QVERIFY(f.waitForRequests("POST", kHeartbeat, sent + 2));
}

// Presence is published after the identity loads, on hello, on going away and coming back, when
// a call is answered and when it ends.
void TestCallEngineLifecycle::presenceFollowsTheAgent() {
    // Presence entries are the realtime track payloads. Each retrying compare waits for exactly
    // one more, so each step publishes once.
    EngineFixture f;
    QVERIFY(f.enablePresence());
    f.timings.idleCheckInterval = 20ms;
    // The agent record gives only a name, so the presence payloads carry a name but no gateway
    // phone.
    f.backend.setRoute("GET", "/api/agents/agent-1",
                       FakeResponse::answer(200, R"({"name":"Ann"})"));
    QVERIFY(f.start());
    const Json online = {{"agent_id", "agent-1"}, {"name", "Ann"}, {"status", "online"}};
    QTRY_COMPARE(f.presence().size(), 1);
    QCOMPARE(f.presence()[0], online);

    QVERIFY(f.connectGateway());
    Json onlineWithGateway = online;
    onlineWithGateway["gateway_id"] = "gw-1";
    QTRY_COMPARE(f.presence().size(), 2);
    QCOMPARE(f.presence()[1], onlineWithGateway);

    f.clock.advance(30min);
    QTRY_COMPARE(f.presence().size(), 3);
    // The away payload keeps the gateway id and changes only the status.
    Json away = onlineWithGateway;
    away["status"] = "away";
    QCOMPARE(f.presence()[2], away);

    // Coming back publishes the online payload, gateway included, again.
    f.engine().dismissAway();
    QTRY_COMPARE(f.presence().size(), 4);
    QCOMPARE(f.presence()[3], onlineWithGateway);

    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    const QDateTime answeredAt = f.clock.now();
    QVERIFY(f.answer(u"c1"_s));
    QTRY_COMPARE(f.presence().size(), 5);
    // The in_call payload extends the online one with the answer time and the caller number.
    QCOMPARE(f.presence()[4], Json({{"agent_id", "agent-1"},
                                    {"name", "Ann"},
                                    {"status", "in_call"},
                                    {"gateway_id", "gw-1"},
                                    {"in_call_since", toUtcForm(answeredAt).toStdString()},
                                    {"current_caller_number", "0917"}}));

    f.engine().hangupCall();
    QTRY_COMPARE(f.presence().size(), 6);
    QCOMPARE(f.presence()[5], onlineWithGateway);
}

void TestCallEngineLifecycle::awayAfterExactlyThirtyMinutes() {
    EngineFixture f;
    f.timings.idleCheckInterval = 20ms;
    QVERIFY(f.start());
    const int published = f.publishedCount();

    // One second short of thirty minutes: the idle check runs for 200ms and publishes nothing.
    f.clock.advance(29min + 59s);
    QVERIFY(!QTest::qWaitFor([&] { return f.publishedCount() > published; }, 200));
    QVERIFY(!f.state().isAway);

    // The final second reaches thirty minutes exactly, which counts as away.
    f.clock.advance(1s);
    QTRY_VERIFY(f.state().isAway);
    // Going away sends no heartbeat.
    QVERIFY(!QTest::qWaitFor([&] { return f.heartbeats().size() > 2; }, 200));
}

// Away is held off only while a call is connected.
void TestCallEngineLifecycle::awayNeverDuringAConnectedCall() {
    EngineFixture f;
    f.timings.idleCheckInterval = 20ms;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    QVERIFY(f.answer(u"c1"_s));

    // Two hours idle on the fake clock during the answered call still do not set away.
    f.clock.advance(2h);
    QVERIFY(!QTest::qWaitFor([&] { return f.state().isAway; }, 200));
    // A ringing call does not hold it off.
    f.engine().hangupCall();
    QVERIFY(f.ring(u"c2"_s, u"0918"_s));
    // The earlier two-hour advance still counts once the call is no longer connected.
    QTRY_VERIFY(f.state().isAway);
}

void TestCallEngineLifecycle::activityDoesNotClearAway() {
    EngineFixture f;
    f.timings.idleCheckInterval = 20ms;
    QVERIFY(f.start());
    // Thirty-one minutes is past the limit, so the agent is away before activity is reported.
    f.clock.advance(31min);
    QTRY_VERIFY(f.state().isAway);
    const int published = f.publishedCount();

    // reportActivity neither publishes nor clears away. Only dismissAway, tested next, brings the
    // agent back.
    f.engine().reportActivity();
    QVERIFY(!QTest::qWaitFor([&] { return f.publishedCount() > published; }, 200));
    QVERIFY(f.state().isAway);
}

void TestCallEngineLifecycle::dismissAwaySendsAHeartbeat() {
    EngineFixture f;
    f.timings.idleCheckInterval = 20ms;
    QVERIFY(f.start());
    f.clock.advance(30min);
    QTRY_VERIFY(f.state().isAway);

    // dismissAway clears the flag before returning, so a plain check follows it.
    f.engine().dismissAway();
    QVERIFY(!f.state().isAway);
    // The third heartbeat comes from the dismissal, with an online body.
    QTRY_COMPARE(f.heartbeats().size(), 3);
    QCOMPARE(f.heartbeats()[2], Json({{"status", "online"}}));
    // The idle clock restarted with the dismissal.
    QVERIFY(!QTest::qWaitFor([&] { return f.state().isAway; }, 200));
}

void TestCallEngineLifecycle::stopServerReportsTheAgentOffline() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectGateway());

    // stopServer is awaited, so its effects are checked without retries.
    QCoro::waitFor(f.engine().stopServer());
    QVERIFY(!f.state().serverRunning);
    QVERIFY(!f.state().isConnected);
    QCOMPARE(f.state().gatewayId, std::nullopt);
    const QList<RecordedRequest> offline = f.requests("PATCH", "/api/agents/agent-1");
    // Exactly one offline write for the agent, and it also resets online_since to null.
    QCOMPARE(offline.size(), 1);
    QCOMPARE(EngineFixture::body(offline[0]),
             Json({{"status", "offline"}, {"online_since", nullptr}}));
}

void TestCallEngineLifecycle::signOutOrder() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectGateway());
    QVERIFY(f.waitForRequests("PATCH", "/api/gateways/gw-1"));
    // Clearing after the desktop-address PATCH leaves only sign-out traffic in the recording.
    f.backend.clearRequests();

    QCoro::waitFor(f.engine().signOut());
    // Both gateway writes must have arrived before the order is read.
    QVERIFY(f.waitForRequests("PATCH", "/api/gateways/gw-1", 2));
    QList<QByteArray> order;
    for (const RecordedRequest &request : f.backend.requests())
        order.append(request.method + ' ' + request.path + ' ' + request.body);
    // Expected order: gateway offline, agent offline, then gateway offline again.
    QCOMPARE(order, (QList<QByteArray>{
                        R"(PATCH /api/gateways/gw-1 {"status":"offline"})",
                        R"(PATCH /api/agents/agent-1 {"status":"offline","online_since":null})",
                        R"(PATCH /api/gateways/gw-1 {"status":"offline"})",
                    }));

    QVERIFY(!f.state().serverRunning);
    QCOMPARE(f.state().agentId, std::nullopt);
    QCOMPARE(f.state().gatewayId, std::nullopt);
    // Passes if the phone socket is gone or if the engine no longer counts it as connected.
    QVERIFY(!f.phone.isConnected() || !f.state().isConnected);
}

void TestCallEngineLifecycle::leavingDuringACallKeepsTheAgentOffline_data() {
    // The test runs once leaving by signOut and once by dispose.
    QTest::addColumn<bool>("dispose");
    QTest::newRow("sign-out") << false;
    QTest::newRow("dispose") << true;
}

void TestCallEngineLifecycle::leavingDuringACallKeepsTheAgentOffline() {
    QFETCH(bool, dispose);
    EngineFixture f;
    QVERIFY(f.enablePresence());
    QVERIFY(f.start());
    QVERIFY(f.connectGateway());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    QVERIFY(f.answer(u"c1"_s));
    // The in_call presence, call PATCH and heartbeat all have to appear before the baseline is
    // taken.
    QTRY_VERIFY(!f.presence().isEmpty() && f.presence().constLast()["status"] == "in_call");
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1"));
    QTRY_VERIFY(f.heartbeats().constLast()["status"] == "in_call");
    // Writes the answer started may still be on their way; the baseline comes after them.
    QTest::qWait(300);
    // These baselines, and the cleared request list, make everything counted below come from
    // leaving.
    const std::size_t joins = f.realtimeServer.framesOf("phx_join").size();
    const qsizetype tracks = f.presence().size();
    f.backend.clearRequests();

    // dispose is not awaited, so the checks below wait for its effects.
    if (dispose)
        f.engine().dispose();
    else
        QCoro::waitFor(f.engine().signOut());

    // The lost call is still logged, but nothing reports the agent online again.
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1"));
    QCOMPARE(EngineFixture::body(f.requests("PATCH", "/api/calls/c1")[0])["status"],
             Json("failed"));
    QVERIFY(f.waitForRequests("PATCH", "/api/agents/agent-1"));
    // Exactly one untrack frame removes the agent from presence.
    QTRY_COMPARE(f.realtimeServer.framesOf("untrack").size(), 1u);
    QVERIFY(!QTest::qWaitFor(
        [&] {
            // For 300ms after leaving, no heartbeat, no new presence track and no new channel join
            // may appear.
            return !f.heartbeats().isEmpty() || f.presence().size() > tracks ||
                   f.realtimeServer.framesOf("phx_join").size() > joins;
        },
        300));
}

void TestCallEngineLifecycle::agentRecordArrivingAfterSignOutIsDropped() {
    EngineFixture f;
    // The agent lookup is held, so sign-out happens while it is still in flight.
    f.backend.setRoute("GET", "/api/agents/agent-1", FakeResponse::hold());
    // create() is used rather than start(), and the held lookup is awaited below.
    f.create();
    QTRY_COMPARE(f.backend.heldCount(), 1);
    QCoro::waitFor(f.engine().signOut());
    const int published = f.publishedCount();

    // The late record would otherwise fill both the name and the gateway phone.
    QVERIFY(f.backend.answerHeld(FakeResponse::answer(
        200, R"({"id":"agent-1","name":"Agent One","gateway":{"phone_number":"0999"}})")));
    QVERIFY(!QTest::qWaitFor([&] { return f.publishedCount() > published; }, 300));
    QCOMPARE(f.state().agentName, std::nullopt);
    QCOMPARE(f.state().gatewayPhone, std::nullopt);
}

void TestCallEngineLifecycle::signInAgainInTheSameRun() {
    EngineFixture f;
    QVERIFY(f.enablePresence());
    f.timings.idleCheckInterval = 20ms;
    QVERIFY(f.start());
    QTRY_COMPARE(f.presence().size(), 1);
    QCoro::waitFor(f.engine().signOut());
    QVERIFY(!f.state().serverRunning);
    // Sign-out sent exactly one untrack frame.
    QCOMPARE(f.realtimeServer.framesOf("untrack").size(), 1u);

    // Long after the last activity of the first agent.
    f.clock.advance(2h);
    f.settings.setText(QString(settings_keys::agentId), u"agent-2"_s);
    // loadIdentity reads the new agent id from settings and restarts the server.
    f.engine().loadIdentity();
    QTRY_VERIFY(f.state().serverRunning);
    QCOMPARE(f.state().agentId, u"agent-2"_s);
    QVERIFY(f.waitForRequests("POST", "/api/agents/agent-2/heartbeat"));
    QVERIFY(f.waitForRequests("GET", "/api/agents/agent-2"));
    QTRY_COMPARE(f.presence().size(), 2);
    // The second agent's presence has no name, since no route for agent-2 was set.
    QCOMPARE(f.presence()[1], Json({{"agent_id", "agent-2"}, {"status", "online"}}));
    QVERIFY(f.connectPhone());
    // No away after sign-in, although the clock moved two hours.
    QVERIFY(!QTest::qWaitFor([&] { return f.state().isAway; }, 200));
}

void TestCallEngineLifecycle::disposeReportsTheAgentOffline() {
    EngineFixture f;
    QVERIFY(f.start());
    f.engine().dispose();
    // dispose sends the agent's offline PATCH.
    QVERIFY(f.waitForRequests("PATCH", "/api/agents/agent-1"));
    const int published = f.publishedCount();
    // After dispose, dismissAway publishes nothing.
    f.engine().dismissAway();
    QCOMPARE(f.publishedCount(), published);
}

QTEST_GUILESS_MAIN(TestCallEngineLifecycle)
#include "tst_call_engine_lifecycle.moc"
