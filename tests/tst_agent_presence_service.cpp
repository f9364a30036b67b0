/*
 * Tests AgentPresenceService against FakeRealtimeServer. Each Fixture provides a temporary
 * settings file, a client holder and a listening fake server, and stores credentials that point at
 * that server before it builds the service. Tests start and stop the service through startedVoid
 * and wait with QTRY macros while the event loop lets the fake answer. They then check the
 * received frames by kind, the tracked payloads and the exact debug lines captured by LogCapture.
 * quickTimings shortens the retry and backoff delays so recovery paths finish within test time.
 */
#include "fake_realtime_server.h"
#include "log_capture.h"
#include "services/agent_presence_service.h"
#include "services/realtime/realtime_client_holder.h"
#include "services/settings_store.h"
#include "task_result.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using telvane::AgentPresenceService;
using telvane::AgentPresenceSnapshot;
using telvane::QSettingsStore;
using telvane::RealtimeClientHolder;
using telvane::Timings;
using telvane::test::FakeRealtimeServer;
using telvane::test::LogCapture;
using telvane::test::started;
using telvane::test::startedVoid;
using Answer = FakeRealtimeServer::Answer;

namespace {

// startJoinsThenTracksEveryPublication checks that this value never appears in any log line.
const QString anonKey = QStringLiteral("anon-key-123");
const QString inertLine = QStringLiteral(
    "AgentPresenceService: no Supabase creds — staying inert (legacy heartbeat will run)");
const QString initializedLine =
    QStringLiteral("AgentPresenceService: Supabase initialized for Realtime");
const QString subscribedLine =
    QStringLiteral("AgentPresenceService: channel status=subscribed err=null");

// Backoffs of 40 and 80 ms and a 150 ms presence retry keep re-join loops short. The 60 s
// heartbeat keeps heartbeat frames out of exact frame lists such as the kinds checked after stop.
Timings quickTimings() {
    Timings timings;
    timings.presenceRetry = 150ms;
    timings.realtimeHeartbeat = 60s;
    timings.realtimePushTimeout = 2s;
    timings.realtimeRejoinBackoff = {40ms, 80ms};
    timings.realtimeReconnectBackoff = {40ms, 80ms};
    return timings;
}

// The default agent-1 is the presence key that lastJoinKey is compared with.
AgentPresenceSnapshot online(const QString &agentId = QStringLiteral("agent-1")) {
    return {.agentId = agentId,
            .name = QStringLiteral("Ann"),
            .status = QStringLiteral("online"),
            .gatewayId = QStringLiteral("gw-1")};
}

// The 89 ms part shows up as ".089" in the expected in_call_since text.
AgentPresenceSnapshot inCall(const QString &caller) {
    return {.agentId = QStringLiteral("agent-1"),
            .name = QStringLiteral("Ann"),
            .status = QStringLiteral("in_call"),
            .gatewayId = QStringLiteral("gw-1"),
            .inCallSince = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC),
            .currentCallerNumber = caller};
}

// A presence service with its own settings file, client holder and fake realtime service.
struct Fixture {
    // Members are built in declaration order: dir exists before settings takes a path inside it,
    // and server is built before the body calls listen and storeCredentials.
    explicit Fixture(Timings timings = quickTimings(), bool withCredentials = true)
        : settings(dir.filePath(QStringLiteral("settings.ini"))) {
        // Must come before storeCredentials, because serviceUrl reads the port chosen here.
        server.listen();
        if (withCredentials)
            storeCredentials();
        // Built last, so it sees credentials stored by the constructor; tests that pass false
        // store them only later.
        service = std::make_unique<AgentPresenceService>(settings, holder, timings);
    }

    void storeCredentials() {
        settings.setText(u"supabase_url", server.serviceUrl());
        settings.setText(u"supabase_anon_key", anonKey);
    }

    // The payload of every track received, as JSON text.
    std::vector<std::string> trackedPayloads() const {
        // Each track frame nests the snapshot under payload.payload; dump() yields compact text
        // that compares directly with toMap().dump().
        std::vector<std::string> payloads;
        for (const auto &frame : server.framesOf("track"))
            payloads.push_back(frame.payload().at("payload").dump());
        return payloads;
    }

    std::string lastJoinKey() const {
        // Reads the newest join's config.presence.key, which carries the agent id.
        const auto config = server.framesOf("phx_join").back().payload().at("config");
        return config.at("presence").at("key").get<std::string>();
    }

    QTemporaryDir dir;
    QSettingsStore settings;
    FakeRealtimeServer server;
    RealtimeClientHolder holder;
    std::unique_ptr<AgentPresenceService> service;
};

} // namespace

class TestAgentPresenceService : public QObject {
    Q_OBJECT
private slots:
    void toMap_data();
    void toMap();
    void withoutUsableCredentialsStaysInertForTheRun_data();
    void withoutUsableCredentialsStaysInertForTheRun();
    void startJoinsThenTracksEveryPublication();
    void channelLossRetracksTheLatestOnTheNextSubscription_data();
    void channelLossRetracksTheLatestOnTheNextSubscription();
    void stopUntracksAndLeavesThenStartJoinsAgain();
    void stopWithoutChannelSendsNothing();
    void channelLostDuringStopIsOnlyLogged();
    void burstOfPublicationsStaysWithinTheTrackLimit();
    void publicationDuringSetupIsDropped();
};

// The expected JSON is compared as text, so both field order and the presence of each field
// matter: absent optional fields are omitted, while empty strings are kept.
void TestAgentPresenceService::toMap_data() {
    QTest::addColumn<AgentPresenceSnapshot>("snapshot");
    QTest::addColumn<std::string>("payload");

    QTest::newRow("online")
        << online()
        << std::string(
               R"({"agent_id":"agent-1","name":"Ann","status":"online","gateway_id":"gw-1"})");
    QTest::newRow("in call")
        << inCall(QStringLiteral("+15550100"))
        << std::string(
               R"({"agent_id":"agent-1","name":"Ann","status":"in_call","gateway_id":"gw-1","in_call_since":"2026-03-04T05:06:07.089Z","current_caller_number":"+15550100"})");
    QTest::newRow("only the required fields")
        << AgentPresenceSnapshot{.agentId = QStringLiteral("a"), .status = QStringLiteral("away")}
        << std::string(R"({"agent_id":"a","status":"away"})");
    QTest::newRow("empty texts are kept")
        << AgentPresenceSnapshot{.agentId = QStringLiteral("a"),
                                 .name = QString(),
                                 .status = QStringLiteral("in_call"),
                                 .gatewayId = QString(),
                                 .currentCallerNumber = QString()}
        << std::string(
               R"({"agent_id":"a","name":"","status":"in_call","gateway_id":"","current_caller_number":""})");
}

void TestAgentPresenceService::toMap() {
    QFETCH(AgentPresenceSnapshot, snapshot);
    QFETCH(std::string, payload);
    QCOMPARE(snapshot.toMap().dump(), payload);
}

void TestAgentPresenceService::withoutUsableCredentialsStaysInertForTheRun_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("nothing stored") << QString() << QString() << inertLine;
    QTest::newRow("no url") << QString() << anonKey << inertLine;
    QTest::newRow("no key") << QStringLiteral("http://127.0.0.1:1") << QString() << inertLine;
    // A URL with a non-http scheme passes the credentials check but fails initialization, which
    // logs its own line instead of the inert one.
    QTest::newRow("unusable url")
        << QStringLiteral("ftp://127.0.0.1:1") << anonKey
        << QStringLiteral("AgentPresenceService: Supabase.initialize failed: the service URL is "
                          "not an http(s) URL");
}

void TestAgentPresenceService::withoutUsableCredentialsStaysInertForTheRun() {
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(QString, logLine);
    LogCapture log;
    // Built without credentials; only the row's non-empty values are stored before the first
    // start.
    Fixture fixture(quickTimings(), false);
    if (!url.isEmpty())
        fixture.settings.setText(u"supabase_url", url);
    if (!key.isEmpty())
        fixture.settings.setText(u"supabase_anon_key", key);

    auto first = startedVoid(fixture.service->start(online()));
    QTRY_VERIFY(*first);
    // A later sign-in stores credentials: presence still stays inert until restart.
    fixture.storeCredentials();
    auto second = startedVoid(fixture.service->start(online()));
    QTRY_VERIFY(*second);
    // ensureInitialized still reports false after credentials appear, and the log holds exactly
    // one line, so the decision is made once per run.
    auto initialized = started(fixture.service->ensureInitialized());
    QTRY_VERIFY(initialized->has_value());

    QCOMPARE(**initialized, false);
    QCOMPARE(log.lines(), QStringList{logLine});
    QVERIFY(!fixture.holder.client);
    // No socket was ever opened to the fake service.
    QCOMPARE(fixture.server.connectionCount(), 0);
}

void TestAgentPresenceService::startJoinsThenTracksEveryPublication() {
    LogCapture log;
    Fixture fixture;

    startedVoid(fixture.service->start(online()));
    // Waiting for each track before the next start keeps the second publication out of the setup
    // window covered by publicationDuringSetupIsDropped.
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 1u);
    startedVoid(fixture.service->start(inCall(QStringLiteral("+15550100"))));
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 2u);
    // Four lines: initialization, subscription, and one per track.
    QTRY_COMPARE(log.lines().size(), 4);

    QCOMPARE(fixture.lastJoinKey(), "agent-1");
    QCOMPARE(
        fixture.trackedPayloads(),
        (std::vector{online().toMap().dump(), inCall(QStringLiteral("+15550100")).toMap().dump()}));
    QCOMPARE(log.lines(),
             (QStringList{
                 initializedLine, subscribedLine,
                 QStringLiteral("AgentPresenceService: tracked {agent_id: agent-1, "
                                "name: Ann, status: online, gateway_id: gw-1}"),
                 QStringLiteral("AgentPresenceService: tracked {agent_id: agent-1, name: Ann, "
                                "status: in_call, gateway_id: gw-1, in_call_since: "
                                "2026-03-04T05:06:07.089Z, current_caller_number: +15550100}")}));
    QVERIFY(!log.anyContains(anonKey));
}

void TestAgentPresenceService::channelLossRetracksTheLatestOnTheNextSubscription_data() {
    QTest::addColumn<QString>("loss");
    QTest::addColumn<QString>("statusLine");

    QTest::newRow("channel error")
        << QStringLiteral("phx_error") << QStringLiteral("channel status=channelError err=null");
    QTest::newRow("channel closed")
        << QStringLiteral("phx_close") << QStringLiteral("channel status=closed err=null");
    QTest::newRow("connection dropped")
        << QStringLiteral("drop")
        << QStringLiteral("channel status=channelError err=connection lost");
}

void TestAgentPresenceService::channelLossRetracksTheLatestOnTheNextSubscription() {
    QFETCH(QString, loss);
    QFETCH(QString, statusLine);
    LogCapture log;
    Fixture fixture;
    startedVoid(fixture.service->start(online()));
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 1u);

    // The service refuses re-joins for a while; publications meanwhile are only kept.
    fixture.server.setJoinAnswer(Answer::Error, QStringLiteral("busy"));
    if (loss == QLatin1String("drop"))
        fixture.server.dropConnection();
    else
        fixture.server.pushChannelEvent(loss.toStdString());
    // Exactly one status line is logged for the loss itself.
    QTRY_COMPARE(log.count(QStringLiteral("AgentPresenceService: ") + statusLine), 1);
    startedVoid(fixture.service->start(inCall(QStringLiteral("+1"))));
    startedVoid(fixture.service->start(inCall(QStringLiteral("+2"))));
    // Refused re-joins come 40, 80, 80... ms apart: five joins are well past the retry timer,
    // which records the latest again but cannot track while not joined.
    QTRY_VERIFY(fixture.server.framesOf("phx_join").size() >= 5);
    // Still only the original track, despite two publications and the retry timer.
    QCOMPARE(fixture.server.framesOf("track").size(), 1u);

    // Once joins are accepted again, the next subscription tracks a single time, with the latest
    // snapshot (+2) rather than +1.
    fixture.server.setJoinAnswer(Answer::Ok);
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 2u);
    QCOMPARE(fixture.trackedPayloads().back(), inCall(QStringLiteral("+2")).toMap().dump());
    QVERIFY(log.count(
                QStringLiteral("AgentPresenceService: channel status=channelError err=busy")) >= 1);
    // One subscribed line per successful join: the first one and the recovery.
    QCOMPARE(log.count(subscribedLine), 2);
}

void TestAgentPresenceService::stopUntracksAndLeavesThenStartJoinsAgain() {
    Fixture fixture;
    startedVoid(fixture.service->start(online()));
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 1u);

    auto stopped = startedVoid(fixture.service->stop());
    QTRY_VERIFY(*stopped);
    // hasClient turns false only after the socket is deleted on disconnect, so this proves that
    // stop closed the connection.
    QTRY_VERIFY(!fixture.server.hasClient());
    std::vector<std::string> kinds;
    for (const auto &frame : fixture.server.frames())
        kinds.push_back(frame.kind());
    // The exact order matters: untrack is sent before leave, and no heartbeat appears under
    // quickTimings.
    QCOMPARE(kinds, (std::vector<std::string>{"phx_join", "track", "untrack", "phx_leave"}));

    // A new sign-in in the same run joins a fresh channel under the new agent's id.
    startedVoid(fixture.service->start(online(QStringLiteral("agent-2"))));
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 2u);
    // The fresh join arrives on a new connection, numbered 2.
    QCOMPARE(fixture.server.connectionCount(), 2);
    QCOMPARE(fixture.lastJoinKey(), "agent-2");
    QCOMPARE(fixture.trackedPayloads().back(), online(QStringLiteral("agent-2")).toMap().dump());
}

void TestAgentPresenceService::stopWithoutChannelSendsNothing() {
    Fixture fixture;
    // The service was never started, so stop has no channel and must open no connection.
    auto stopped = startedVoid(fixture.service->stop());
    QTRY_VERIFY(*stopped);
    QCOMPARE(fixture.server.connectionCount(), 0);
}

void TestAgentPresenceService::channelLostDuringStopIsOnlyLogged() {
    LogCapture log;
    Fixture fixture;
    startedVoid(fixture.service->start(online()));
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 1u);

    // Silent push answers leave the untrack without a reply, so stop is still waiting when the
    // channel error arrives.
    fixture.server.setPushAnswer(Answer::Silent);
    auto stopped = startedVoid(fixture.service->stop());
    QTRY_COMPARE(fixture.server.framesOf("untrack").size(), 1u);
    fixture.server.pushChannelEvent("phx_error");
    QTRY_VERIFY(*stopped);

    QCOMPARE(log.count(QStringLiteral("AgentPresenceService: stop failed: channel lost")), 1);
    // The channel was already let go of: its report changes nothing and starts no retry.
    QVERIFY(!log.anyContains(QStringLiteral("channel status=channelError")));
    QTRY_VERIFY(!fixture.server.hasClient());
    // A single join: the error that arrived during stop started no re-join.
    QCOMPARE(fixture.server.framesOf("phx_join").size(), 1u);
}

void TestAgentPresenceService::burstOfPublicationsStaysWithinTheTrackLimit() {
    Timings timings = quickTimings();
    // An 800 ms window; the assertions below allow at most five tracks in any such window.
    timings.realtimeTrackWindow = 800ms;
    Fixture fixture(timings);
    startedVoid(fixture.service->start(online()));
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 1u);

    // Ten publications in one go; each one supersedes the one before, and the last must eventually
    // be tracked.
    for (int n = 1; n <= 10; ++n)
        startedVoid(fixture.service->start(inCall(QString::number(n))));
    QTRY_COMPARE(fixture.trackedPayloads().back(), inCall(QStringLiteral("10")).toMap().dump());

    const auto tracks = fixture.server.framesOf("track");
    // The first track plus at most five more for the ten publications.
    QVERIFY(tracks.size() <= 6u);
    // Any six consecutive tracks must span the window less 100 ms of timer slack: if tracks[0]
    // came at 0 ms, tracks[5] must come at 700 ms or later.
    for (std::size_t i = 0; i + 5 < tracks.size(); ++i)
        QVERIFY(tracks[i + 5].atMs - tracks[i].atMs >= 800 - 100);
}

void TestAgentPresenceService::publicationDuringSetupIsDropped() {
    Fixture fixture;
    startedVoid(fixture.service->start(online()));
    // Sent before the first track lands, while the channel is still being set up, so it is
    // expected to be lost.
    startedVoid(fixture.service->start(inCall(QStringLiteral("dropped"))));
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 1u);
    // Sent after the first track, so this one must be tracked.
    startedVoid(fixture.service->start(inCall(QStringLiteral("kept"))));
    QTRY_COMPARE(fixture.server.framesOf("track").size(), 2u);

    QCOMPARE(fixture.trackedPayloads(),
             (std::vector{online().toMap().dump(), inCall(QStringLiteral("kept")).toMap().dump()}));
}

// Runs with a QCoreApplication event loop, which the sockets, timers and coroutines need.
QTEST_GUILESS_MAIN(TestAgentPresenceService)
#include "tst_agent_presence_service.moc"
