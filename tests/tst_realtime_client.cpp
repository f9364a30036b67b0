/*
 * Tests the realtime client against a fake WebSocket server: how the endpoint is built, the exact
 * join, track, untrack, leave and heartbeat frames, matching replies by ref, and recovery by
 * rejoin or reconnect. Session creates a client with one presence channel and records every status
 * the channel reports, with a null error stored as "null". quickTimings shortens backoffs and the
 * push timeout so that retries happen inside QTRY timeouts, and moves heartbeats out of the way
 * unless a test sets them. Frames are compared as exact JSON text, so key order and the
 * five-element layout join_ref, ref, topic, event, payload all matter.
 */
#include "fake_realtime_server.h"
#include "log_capture.h"
#include "services/realtime/realtime_client.h"
#include "task_result.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using telvane::PushResult;
using telvane::RealtimeChannel;
using telvane::RealtimeClient;
using telvane::Timings;
using telvane::test::FakeRealtimeServer;
using telvane::test::LogCapture;
using telvane::test::started;
using telvane::test::startedVoid;
using Answer = FakeRealtimeServer::Answer;
using Status = RealtimeChannel::Status;

namespace {

// Contains characters that must be percent-encoded in the query; e.g. "+" becomes %2B in the
// expected endpoints, and the logs are checked for both forms.
const QString anonKey = QStringLiteral("anon+key/=&1");

Timings quickTimings() {
    Timings timings;
    timings.realtimeHeartbeat = 60s; // out of the way unless a test wants it
    timings.realtimePushTimeout = 300ms;
    // First retry after 60 ms, and 120 ms for each later one.
    timings.realtimeRejoinBackoff = {60ms, 120ms};
    timings.realtimeReconnectBackoff = {60ms, 120ms};
    return timings;
}

// ordered_json keeps key order, so this text matches the payload text that the server records for
// a track.
std::string onlinePayload(int n) {
    return ordered_json{{"agent_id", "agent-123"}, {"status", "online"}, {"n", n}}.dump();
}

// A client and one presence channel on a fake server, recording every status report.
struct Session {
    explicit Session(FakeRealtimeServer &server, Timings timings = quickTimings())
        : client(server.serviceUrl(), anonKey, timings) {
        // The presenceKey shows up as presence.key in the join frame.
        channel = client.channel(QStringLiteral("agents:presence"),
                                 {.presenceKey = QStringLiteral("agent-123")});
        // Each report appends one status and one error, so statuses and errors stay index-aligned.
        channel->subscribe([this](Status status, const std::optional<QString> &error) {
            statuses.push_back(status);
            errors.push_back(error.value_or(QStringLiteral("null")));
        });
    }

    // The number of times a status has been reported so far.
    int count(Status status) const {
        return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
    }

    RealtimeClient client;
    RealtimeChannel *channel = nullptr;
    std::vector<Status> statuses;
    QStringList errors;
};

} // namespace

class TestRealtimeClient : public QObject {
    Q_OBJECT
private slots:
    void endpointFromServiceUrl_data();
    void endpointFromServiceUrl();
    void joinsWithTheCapturedFrame();
    void trackUntrackAndRemoveSendTheCapturedFrames();
    void pushRepliesAreMatchedByRef_data();
    void pushRepliesAreMatchedByRef();
    void heartbeatKeepsTheConnection();
    void unansweredHeartbeatReconnectsAndRejoins();
    void joinErrorRetriesWithBackoff();
    void joinTimeoutLeavesAndRejoins();
    void serverEventsLeadToARejoin_data();
    void serverEventsLeadToARejoin();
    void framesOfAnEarlierJoinAreDropped();
    void binaryAndMalformedFramesAreIgnored();
    void lostConnectionReportsOnceAndRejoins();
    void tracksAreMergedToStayWithinTheLimit();
};

void TestRealtimeClient::endpointFromServiceUrl_data() {
    QTest::addColumn<QString>("serviceUrl");
    QTest::addColumn<QString>("endpoint"); // empty: refused

    // http maps to ws, https to wss, the path becomes /realtime/v1/websocket, and the query
    // carries the encoded apikey and vsn=2.0.0.
    QTest::newRow("http")
        << QStringLiteral("http://abc.example.co")
        << QStringLiteral(
               "ws://abc.example.co/realtime/v1/websocket?apikey=anon%2Bkey%2F%3D%261&vsn=2.0.0");
    // A trailing slash on the service URL leaves no double slash in the path.
    QTest::newRow("https, trailing slash")
        << QStringLiteral("https://abc.example.co/")
        << QStringLiteral(
               "wss://abc.example.co/realtime/v1/websocket?apikey=anon%2Bkey%2F%3D%261&vsn=2.0.0");
    QTest::newRow("port kept")
        << QStringLiteral("http://127.0.0.1:54321")
        << QStringLiteral(
               "ws://127.0.0.1:54321/realtime/v1/websocket?apikey=anon%2Bkey%2F%3D%261&vsn=2.0.0");
    // Rows with an empty expected endpoint must throw RealtimeSetupError.
    QTest::newRow("other scheme") << QStringLiteral("ftp://abc.example.co") << QString();
    // Without a scheme the URL has no host, so it is refused.
    QTest::newRow("no host") << QStringLiteral("abc.example.co") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestRealtimeClient::endpointFromServiceUrl() {
    QFETCH(QString, serviceUrl);
    QFETCH(QString, endpoint);
    // An empty expected endpoint marks a refused URL.
    if (endpoint.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(telvane::RealtimeSetupError,
                                 RealtimeClient::endpoint(serviceUrl, anonKey));
        return;
    }
    QCOMPARE(RealtimeClient::endpoint(serviceUrl, anonKey).toString(QUrl::FullyEncoded), endpoint);
}

void TestRealtimeClient::joinsWithTheCapturedFrame() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Session session(server);

    // The first and only report is Subscribed.
    QTRY_COMPARE(session.statuses, std::vector{Status::Subscribed});
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.requestUrls().front().path(), QStringLiteral("/realtime/v1/websocket"));
    QCOMPARE(server.requestUrls().front().query(QUrl::FullyEncoded),
             QStringLiteral("apikey=anon%2Bkey%2F%3D%261&vsn=2.0.0"));
    // The connection sends no Origin header.
    QVERIFY(server.origins().front().isEmpty());
    // join_ref and ref are both "1", the topic is the channel name prefixed with "realtime:", and
    // the config includes the presence key.
    QCOMPARE(
        server.frames().front().text,
        R"(["1","1","realtime:agents:presence","phx_join",{"config":{"broadcast":{"ack":false,"self":false},"presence":{"key":"agent-123","enabled":false},"postgres_changes":[],"private":false}}])");
    QCOMPARE(session.errors, QStringList{QStringLiteral("null")});
}

void TestRealtimeClient::trackUntrackAndRemoveSendTheCapturedFrames() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Session session(server);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);

    // started wraps the push in a shared optional that is filled when the push settles.
    auto tracked =
        started(session.channel->track({{"agent_id", "agent-123"}, {"status", "online"}}));
    QTRY_VERIFY(tracked->has_value());
    QVERIFY((*tracked)->ok);
    auto untracked = started(session.channel->untrack());
    QTRY_VERIFY(untracked->has_value());
    QVERIFY((*untracked)->ok);

    QSignalSpy disconnected(&server, &FakeRealtimeServer::clientDisconnected);
    // Removing the channel sends phx_leave, and the server then sees the client disconnect.
    auto removed = startedVoid(session.client.removeChannel(session.channel));
    QTRY_VERIFY(*removed);
    QTRY_COMPARE(disconnected.size(), 1);

    // The refs run 2, 3, 4 while the join ref stays "1".
    std::vector<std::string> texts;
    for (const auto &frame : server.frames())
        texts.push_back(frame.text);
    QCOMPARE(
        texts,
        (std::vector<std::string>{
            server.frames().front().text,
            R"(["1","2","realtime:agents:presence","presence",{"type":"presence","event":"track","payload":{"agent_id":"agent-123","status":"online"}}])",
            R"(["1","3","realtime:agents:presence","presence",{"type":"presence","event":"untrack"}])",
            R"(["1","4","realtime:agents:presence","phx_leave",{}])"}));
}

void TestRealtimeClient::pushRepliesAreMatchedByRef_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");

    QTest::newRow("ok") << Answer::Ok << true << QString();
    // An error reply fails the push with "refused".
    QTest::newRow("error reply") << Answer::Error << false << QStringLiteral("refused");
    // With no reply, the push fails with "timed out" after realtimePushTimeout.
    QTest::newRow("no reply") << Answer::Silent << false << QStringLiteral("timed out");
}

void TestRealtimeClient::pushRepliesAreMatchedByRef() {
    QFETCH(Answer, answer);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Session session(server);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);

    server.setPushAnswer(answer);
    auto result = started(session.channel->track({{"n", 1}}));
    // A reply to some other ref must not settle this push.
    server.sendFrame(
        ordered_json::array({"1",
                             "99",
                             "realtime:agents:presence",
                             "phx_reply",
                             {{"status", "error"}, {"response", {{"reason", "other"}}}}}));
    QTRY_VERIFY(result->has_value());
    QCOMPARE((*result)->ok, ok);
    QCOMPARE((*result)->error, error);
    QCOMPARE(session.statuses, std::vector{Status::Subscribed});
}

void TestRealtimeClient::heartbeatKeepsTheConnection() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Timings timings = quickTimings();
    // Short enough for at least three heartbeats within the QTRY timeout.
    timings.realtimeHeartbeat = 250ms;
    Session session(server, timings);

    QTRY_VERIFY(server.framesOf("heartbeat").size() >= 3);
    const auto heartbeats = server.framesOf("heartbeat");
    for (const auto &heartbeat : heartbeats) {
        // Heartbeats have a null join_ref and the "phoenix" topic, and each carries its own ref.
        QCOMPARE(heartbeat.text,
                 "[null,\"" + *heartbeat.ref() + "\",\"phoenix\",\"heartbeat\",{}]");
    }
    // Answered heartbeats keep the first connection open.
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(session.statuses, std::vector{Status::Subscribed});
}

void TestRealtimeClient::unansweredHeartbeatReconnectsAndRejoins() {
    LogCapture log;
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Timings timings = quickTimings();
    timings.realtimeHeartbeat = 80ms;
    Session session(server, timings);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);

    // With heartbeats unanswered the client drops the connection and opens a second one.
    server.setHeartbeatAnswer(Answer::Silent);
    QTRY_COMPARE(server.connectionCount(), 2);
    // Heartbeats are answered again, so the second connection stays up.
    server.setHeartbeatAnswer(Answer::Ok);
    QTRY_COMPARE(session.count(Status::Subscribed), 2);

    // Exactly one ChannelError, "connection lost", lies between the two subscriptions.
    QCOMPARE(session.statuses,
             (std::vector{Status::Subscribed, Status::ChannelError, Status::Subscribed}));
    QCOMPARE(session.errors[1], QStringLiteral("connection lost"));
    QCOMPARE(log.count(QStringLiteral("RealtimeClient: heartbeat timeout")), 1);
    const auto joins = server.framesOf("phx_join");
    QCOMPARE(joins.size(), 2u);
    // The rejoin happens on the second connection with a new join ref.
    QCOMPARE(joins[1].connection, 2);
    QVERIFY(joins[1].joinRef() != joins[0].joinRef());
    // The key appears in the log neither as written nor percent-encoded.
    QVERIFY(!log.anyContains(anonKey));
    QVERIFY(!log.anyContains(QString::fromLatin1(QUrl::toPercentEncoding(anonKey))));
}

void TestRealtimeClient::joinErrorRetriesWithBackoff() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    // Every join is refused with "Unauthorized" until the answer is changed below.
    server.setJoinAnswer(Answer::Error, QStringLiteral("Unauthorized"));
    Session session(server);

    QTRY_VERIFY(server.framesOf("phx_join").size() >= 3);
    server.setJoinAnswer(Answer::Ok);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);

    QCOMPARE(session.statuses.back(), Status::Subscribed);
    QCOMPARE(session.errors.front(), QStringLiteral("Unauthorized"));
    const auto joins = server.framesOf("phx_join");
    // Each refused join reports one ChannelError; the last join succeeded, hence size() - 1.
    QCOMPARE(session.count(Status::ChannelError), static_cast<int>(joins.size()) - 1);
    // 60 ms, then 120 ms, then 120 ms for every later try.
    QVERIFY(joins[1].atMs - joins[0].atMs >= 55);
    QVERIFY(joins[2].atMs - joins[1].atMs >= 115);
    // Join retries stay on the same connection.
    QCOMPARE(server.connectionCount(), 1);
}

void TestRealtimeClient::joinTimeoutLeavesAndRejoins() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    // Joins go unanswered, so the join push times out.
    server.setJoinAnswer(Answer::Silent);
    Session session(server);

    QTRY_COMPARE(session.count(Status::TimedOut), 1);
    server.setJoinAnswer(Answer::Ok);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);

    const auto joins = server.framesOf("phx_join");
    const auto leaves = server.framesOf("phx_leave");
    // Exactly one timed-out join, one leave and one successful rejoin.
    QCOMPARE(joins.size(), 2u);
    QCOMPARE(leaves.size(), 1u);
    // The leave is tagged with the join ref of the join that timed out.
    QCOMPARE(leaves[0].joinRef(), joins[0].joinRef());
    QVERIFY(joins[1].joinRef() != joins[0].joinRef());
}

void TestRealtimeClient::serverEventsLeadToARejoin_data() {
    QTest::addColumn<bool>("withSystemMessage");
    QTest::addColumn<std::string>("event");
    QTest::addColumn<Status>("reported");

    // phx_error reports ChannelError, phx_close reports Closed; a system message before the close
    // adds no extra status.
    QTest::newRow("phx_error") << false << std::string("phx_error") << Status::ChannelError;
    QTest::newRow("phx_close") << false << std::string("phx_close") << Status::Closed;
    QTest::newRow("system, then phx_close") << true << std::string("phx_close") << Status::Closed;
}

void TestRealtimeClient::serverEventsLeadToARejoin() {
    QFETCH(bool, withSystemMessage);
    QFETCH(std::string, event);
    QFETCH(Status, reported);
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Session session(server);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);

    if (withSystemMessage)
        server.pushSystemError(QStringLiteral("Too many presence messages per second"));
    server.pushChannelEvent(event);
    QTRY_COMPARE(session.count(Status::Subscribed), 2);

    QCOMPARE(session.statuses, (std::vector{Status::Subscribed, reported, Status::Subscribed}));
    const auto joins = server.framesOf("phx_join");
    QCOMPARE(joins.size(), 2u);
    QVERIFY(joins[1].joinRef() != joins[0].joinRef());
    // The rejoin waits out the first 60 ms backoff.
    QVERIFY(joins[1].atMs - joins[0].atMs >= 55);
    // A channel event leads to a rejoin on the same connection, not a reconnect.
    QCOMPARE(server.connectionCount(), 1);
}

void TestRealtimeClient::framesOfAnEarlierJoinAreDropped() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Session session(server);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);
    // Kept before the error forces a rejoin with a new join ref.
    const std::string firstJoinRef = server.currentJoinRef();
    server.pushChannelEvent("phx_error");
    QTRY_COMPARE(session.count(Status::Subscribed), 2);

    // Close and error frames tagged with the old join ref must be dropped by the rejoined channel.
    for (const char *event : {"phx_close", "phx_error"}) {
        server.sendFrame(
            ordered_json::array({firstJoinRef, firstJoinRef, "realtime:agents:presence", event,
                                 ordered_json::object()}));
    }
    // Still joined: a push goes through and nothing more was reported.
    auto tracked = started(session.channel->track({{"n", 1}}));
    QTRY_VERIFY(tracked->has_value());
    QVERIFY((*tracked)->ok);
    QCOMPARE(session.statuses,
             (std::vector{Status::Subscribed, Status::ChannelError, Status::Subscribed}));
}

void TestRealtimeClient::binaryAndMalformedFramesAreIgnored() {
    LogCapture log;
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Session session(server);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);

    // A binary frame is dropped without a malformed-frame log entry, since exactly one is counted
    // below.
    server.sendBinary(QByteArrayLiteral("\x01\x02"));
    // A JSON object instead of a five-element array is logged once as malformed.
    server.sendFrame(ordered_json{{"topic", "realtime:agents:presence"}});
    auto tracked = started(session.channel->track({{"n", 1}}));
    QTRY_VERIFY(tracked->has_value());

    QVERIFY((*tracked)->ok);
    QCOMPARE(log.count(QStringLiteral(
                 "RealtimeClient: dropped a malformed frame: not an array of five elements")),
             1);
    QCOMPARE(session.statuses, std::vector{Status::Subscribed});
}

void TestRealtimeClient::lostConnectionReportsOnceAndRejoins() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Session session(server);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);

    // The track gets no reply, so it is still pending when the connection drops.
    server.setPushAnswer(Answer::Silent);
    auto pending = started(session.channel->track({{"n", 1}}));
    // Waits until the server holds the track, so it belongs to the lost connection.
    QTRY_COMPARE(server.framesOf("track").size(), 1u);
    server.dropConnection();
    QTRY_COMPARE(session.count(Status::Subscribed), 2);

    QCOMPARE(session.statuses,
             (std::vector{Status::Subscribed, Status::ChannelError, Status::Subscribed}));
    QCOMPARE(session.errors[1], QStringLiteral("connection lost"));
    QCOMPARE(server.connectionCount(), 2);
    // The push of the lost connection ends at once instead of waiting for its timeout.
    QVERIFY(pending->has_value());
    QVERIFY(!(*pending)->ok);
}

void TestRealtimeClient::tracksAreMergedToStayWithinTheLimit() {
    FakeRealtimeServer server;
    QVERIFY(server.listen());
    Timings timings = quickTimings();
    // At most five tracks fit in any 600 ms span.
    timings.realtimeTrackWindow = 600ms;
    // Long enough that no track held back by the window times out.
    timings.realtimePushTimeout = 5s;
    Session session(server, timings);
    QTRY_COMPARE(session.count(Status::Subscribed), 1);

    std::vector<std::shared_ptr<std::optional<PushResult>>> results;
    for (int n = 1; n <= 10; ++n)
        results.push_back(started(session.channel->track(ordered_json::parse(onlinePayload(n)))));
    // Tracks 1 to 5 go out at once; 6 to 9 wait and are replaced by 10, which is sent after the
    // window, giving six frames.
    QTRY_COMPARE(server.framesOf("track").size(), 6u);
    QTRY_VERIFY(results.back()->has_value());
    QStringList outcomes;
    for (const auto &result : results)
        outcomes << (result->has_value() ? (*result)->error : QStringLiteral("pending"));
    const QString superseded = QStringLiteral("superseded by a newer payload");
    // An empty error for each track that was sent and answered, and "superseded" for the four that
    // were replaced.
    QCOMPARE(outcomes,
             (QStringList{{}, {}, {}, {}, {}, superseded, superseded, superseded, superseded, {}}));

    const auto tracks = server.framesOf("track");
    std::vector<std::string> payloads;
    for (const auto &track : tracks)
        payloads.push_back(track.payload().at("payload").dump());
    QCOMPARE(payloads, (std::vector{onlinePayload(1), onlinePayload(2), onlinePayload(3),
                                    onlinePayload(4), onlinePayload(5), onlinePayload(10)}));
    // No span of the window holds more than five tracks (with room for delivery jitter).
    QVERIFY(tracks[5].atMs - tracks[0].atMs >= 600 - 100);
}

// The realtime client needs an event loop but no GUI.
QTEST_GUILESS_MAIN(TestRealtimeClient)
#include "tst_realtime_client.moc"
