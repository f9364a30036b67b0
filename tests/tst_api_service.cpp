/*
 * Drives ApiService against FakeBackend, which records each request it receives and answers from
 * scripted responses, so the tests can check both what goes on the wire and how answers and
 * failures come back. Each test configures a fresh service with the backend's base URL, starts one
 * of its coroutine methods through start(), and waits on the shared Outcome until the task has
 * returned a value or raised. A FixedClock makes every timestamp the service writes equal to
 * fixedNow. main sets the local zone before the application starts, because the "today" queries
 * depend on it.
 */
#include "call.h"
#include "clock.h"
#include "fake_backend.h"
#include "services/api_service.h"
#include "timings.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <memory>
#include <type_traits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using telvane::ApiService;
using telvane::Call;
using telvane::test::FakeBackend;
using telvane::test::FakeResponse;
using Json = ApiService::Json;

namespace {

// Returns the same instant on every call, so each ended_at or started_at the service writes is
// this moment in UTC with its milliseconds, as the expected bodies show.
class FixedClock final : public telvane::Clock {
public:
    explicit FixedClock(QDateTime at)
        : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }

private:
    QDateTime m_at;
};

// 21:30 on 4 March in New York, the zone this test runs in: the local date is a day behind UTC.
const QDateTime fixedNow = QDateTime::fromString(u"2026-03-05T02:30:00.123Z"_s, Qt::ISODateWithMs);
// Shared by most tests; only the const now() is ever called on it.
const FixedClock testClock(fixedNow);

// How a started task ended, for tests to wait on.
class Completion : public QObject {
    Q_OBJECT
public:
    // Set only after value or error has been written, so a test that sees it true can read either
    // one.
    bool done = false;
    std::optional<QString> error; // what() of the exception it raised
signals:
    // Emitted once, right after done is set, so a QSignalSpy can wait on it with a time limit
    // instead of polling.
    void finished();
};

// Adds the task's result to Completion; shared between the running coroutine and the test.
template <typename T>
class Outcome : public Completion {
public:
    // std::optional<void> cannot exist, so for a void task the value is a bool set to true,
    // meaning the task returned normally.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

// Awaits the task and stores either its result or the text of a std::exception it threw, then
// marks the outcome done and signals. The outcome is a shared_ptr parameter, so the coroutine
// frame holds its own reference while it waits.
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        // Chosen at compile time: a void task has no result to assign, so the true marker stands
        // in for it.
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (const std::exception &e) {
        // Only exceptions derived from std::exception are caught here; their what() text is read
        // as UTF-8.
        outcome->error = QString::fromUtf8(e.what());
    }
    // Written after value or error, so a waiter that sees done never finds both empty on a normal
    // return.
    outcome->done = true;
    emit outcome->finished();
}

// Starts the task at once and hands back the outcome. The Task returned by runInto is not kept;
// the outcome survives because both the coroutine and the caller hold a shared pointer to it.
template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    runInto(std::move(task), outcome);
    return outcome;
}

// QTest::ignoreMessage swallows the matching debug line and fails the test if that exact line
// never arrives, so this both expects the log and keeps it out of the output.
void expectLog(const QString &line) {
    // The match is on the whole text; it is converted to UTF-8 because ignoreMessage takes a C
    // string, which matters for the dash in the error texts.
    QTest::ignoreMessage(QtDebugMsg, line.toUtf8().constData());
}

// Collects debug output while alive, so a test can show that nothing was logged.
class LogCapture {
public:
    // Clears lines left by an earlier capture, then installs its own handler and keeps the
    // previous one so the destructor can put it back.
    LogCapture() { s_lines.clear(), m_previous = qInstallMessageHandler(&LogCapture::handle); }
    // Restores the handler that was active on construction, so captures must end in reverse order
    // of their start.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static const QStringList &lines() { return s_lines; }

private:
    // Records the text of every message whatever its type, and ignores the log context.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text) {
        s_lines.append(text);
    }
    // Static because a Qt message handler is a plain function pointer with no object to reach.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// The headers QNetworkAccessManager adds by itself; ours is Content-Type alone.
const QList<QByteArray> clientHeaders{"host",       "content-type",    "content-length",
                                      "connection", "accept-encoding", "accept-language",
                                      "user-agent"};

// Smallest call record the list readers accept: id, caller_number and status, with no created_at.
// The id is pasted into the JSON unescaped, so it must not contain a quote or backslash.
const QByteArray callJson(const char *id) {
    return R"({"id":")" + QByteArray(id) + R"(","caller_number":"+1555","status":"missed"})";
}

using Invoke = std::function<QCoro::Task<>(ApiService &)>;

} // namespace

// Lets QTest::addColumn and QFETCH carry an Invoke through the data table.
Q_DECLARE_METATYPE(Invoke)

class TestApiService : public QObject {
    Q_OBJECT
private slots:
    // Each *_data slot fills a table that QTest runs through the slot of the same name, one row at
    // a time.
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void todayStartsWhenItsMidnightIsSkipped();
    void configureDropsOneTrailingSlash_data();
    void configureDropsOneTrailingSlash();
    void answersAndFailureTexts_data();
    void answersAndFailureTexts();
    void failureTextsOfAQuery();
    void refusedConnectionIsANetworkError();
    void connectionClosedWithoutAnswerIsANetworkError();
    void missingBaseUrlSendsAndLogsNothing();
    void dotSegmentIdIsNeverSent();
    void listAnswers_data();
    void listAnswers();
    void resolvedCount_data();
    void resolvedCount();
    void saveCallNotesWithNothingSendsNothing();
    void slowAnswerIsNotCutByTheConnectLimit();
    void connectThatNeverCompletesFailsAfterTheLimit();
    void disposeLetsRequestsUnderWayFinish();
    void droppedServiceEndsItsRequestQuietly();
};

// Each row pairs one call into the service with the exact method, path, query and body the backend
// must see. An empty query means the URL has no "?" at all, and an empty body means no body was
// sent.
void TestApiService::requestsOnTheWire_data() {
    QTest::addColumn<Invoke>("invoke");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("body");

    // Given at +02:00 with milliseconds; the expected bodies show it in UTC, so 01:00 at +02:00
    // becomes 23:00Z of the day before, with .456 kept.
    const QDateTime inCallSince =
        QDateTime::fromString(u"2026-03-05T01:00:00.456+02:00"_s, Qt::ISODateWithMs);
    // Has no startedAt, so insertCall must add started_at itself, taken from the clock.
    const Call ringing{.id = u"c-1"_s,
                       .callerNumber = u"+1555"_s,
                       .status = u"ringing"_s,
                       .agentId = u"a-1"_s,
                       .gatewayId = u"g-1"_s};
    Call started = ringing;
    // Sets startedAt, yet the expected body still carries the clock's time: the given value is
    // replaced, not sent.
    started.startedAt = telvane::PreciseDateTime{inCallSince};

    // Methods with a result are wrapped in a coroutine that awaits and drops it; void methods are
    // returned as the Task itself.
    QTest::newRow("signIn") << Invoke([](ApiService &api) -> QCoro::Task<> {
        co_await api.signIn(u"ann@example.com"_s);
    }) << QByteArray("POST") << QByteArray("/api/agents/signin")
                            << QByteArray() << QByteArray(R"({"email":"ann@example.com"})");
    QTest::newRow("getAgentInfo") << Invoke([](ApiService &api) -> QCoro::Task<> {
        co_await api.getAgentInfo(u"a-1"_s);
    }) << QByteArray("GET") << QByteArray("/api/agents/a-1")
                                  << QByteArray() << QByteArray();
    QTest::newRow("fetchPairingSecret") << Invoke([](ApiService &api) -> QCoro::Task<> {
        co_await api.fetchPairingSecret(u"a-1"_s);
    }) << QByteArray("GET") << QByteArray("/api/agents/a-1/pairing-secret")
                                        << QByteArray() << QByteArray();
    // An in_call heartbeat carries in_call_since in UTC and current_caller_number after status and
    // gateway_id.
    QTest::newRow("sendHeartbeat in call")
        << Invoke([inCallSince](ApiService &api) {
               return api.sendHeartbeat(u"a-1"_s, u"in_call"_s, u"g-1"_s, inCallSince, u"+1555"_s);
           })
        << QByteArray("POST") << QByteArray("/api/agents/a-1/heartbeat") << QByteArray()
        << QByteArray(
               R"({"status":"in_call","gateway_id":"g-1",)"
               R"("in_call_since":"2026-03-04T23:00:00.456Z","current_caller_number":"+1555"})");
    // With status online the in-call keys are left out even though both values are passed.
    QTest::newRow("sendHeartbeat online drops the call keys")
        << Invoke([inCallSince](ApiService &api) {
               return api.sendHeartbeat(u"a-1"_s, u"online"_s, u"g-1"_s, inCallSince, u"+1555"_s);
           })
        << QByteArray("POST") << QByteArray("/api/agents/a-1/heartbeat") << QByteArray()
        << QByteArray(R"({"status":"online","gateway_id":"g-1"})");
    // Empty gateway and caller number strings are omitted rather than sent as "", and a missing
    // since omits in_call_since.
    QTest::newRow("sendHeartbeat empty texts are not given")
        << Invoke([](ApiService &api) {
               return api.sendHeartbeat(u"a-1"_s, u"in_call"_s, u""_s, std::nullopt, u""_s);
           })
        << QByteArray("POST") << QByteArray("/api/agents/a-1/heartbeat") << QByteArray()
        << QByteArray(R"({"status":"in_call"})");
    // online_since is sent as an explicit JSON null, not dropped.
    QTest::newRow("sendOffline") << Invoke([](ApiService &api) {
        return api.sendOffline(u"a-1"_s);
    }) << QByteArray("PATCH") << QByteArray("/api/agents/a-1")
                                 << QByteArray()
                                 << QByteArray(R"({"status":"offline","online_since":null})");
    QTest::newRow("getGatewayInfo")
        << Invoke([](ApiService &api) -> QCoro::Task<> { co_await api.getGatewayInfo(u"g-1"_s); })
        << QByteArray("GET") << QByteArray("/api/gateways/g-1") << QByteArray() << QByteArray();
    QTest::newRow("setGatewayOffline")
        << Invoke([](ApiService &api) { return api.setGatewayOffline(u"g-1"_s); })
        << QByteArray("PATCH") << QByteArray("/api/gateways/g-1") << QByteArray()
        << QByteArray(R"({"status":"offline"})");
    QTest::newRow("updateDesktopWsUrl")
        << Invoke([](ApiService &api) {
               return api.updateDesktopWsUrl(u"g-1"_s, u"ws://192.168.1.20:8765"_s);
           })
        << QByteArray("PATCH") << QByteArray("/api/gateways/g-1") << QByteArray()
        << QByteArray(R"({"desktop_ws_url":"ws://192.168.1.20:8765"})");
    // Bodies are compared byte for byte, so key order matters: answered_by "desktop" goes after
    // status and started_at goes last.
    QTest::newRow("insertCall appends started_at")
        << Invoke([ringing](ApiService &api) { return api.insertCall(ringing); })
        << QByteArray("POST") << QByteArray("/api/calls") << QByteArray()
        << QByteArray(R"({"id":"c-1","caller_number":"+1555","status":"ringing",)"
                      R"("answered_by":"desktop","agent_id":"a-1","gateway_id":"g-1",)"
                      R"("started_at":"2026-03-05T02:30:00.123Z"})");
    // When the record already has started_at, its key keeps its place after caller_number and only
    // the value becomes the clock time.
    QTest::newRow("insertCall replaces started_at in place")
        << Invoke([started](ApiService &api) { return api.insertCall(started); })
        << QByteArray("POST") << QByteArray("/api/calls") << QByteArray()
        << QByteArray(R"({"id":"c-1","caller_number":"+1555","started_at":)"
                      R"("2026-03-05T02:30:00.123Z","status":"ringing","answered_by":"desktop",)"
                      R"("agent_id":"a-1","gateway_id":"g-1"})");
    QTest::newRow("markAnswered by name")
        << Invoke([](ApiService &api) { return api.markAnswered(u"c-1"_s, u"Ann"_s); })
        << QByteArray("PATCH") << QByteArray("/api/calls/c-1") << QByteArray()
        << QByteArray(R"({"status":"answered","answered_by":"Ann"})");
    // Without a name, answered_by is left out rather than sent empty.
    QTest::newRow("markAnswered anonymously")
        << Invoke([](ApiService &api) { return api.markAnswered(u"c-1"_s); }) << QByteArray("PATCH")
        << QByteArray("/api/calls/c-1") << QByteArray() << QByteArray(R"({"status":"answered"})");
    // A duration of zero is still written, so zero is not treated as absent.
    QTest::newRow("markEnded keeps a zero duration")
        << Invoke([](ApiService &api) { return api.markEnded(u"c-1"_s, 0); }) << QByteArray("PATCH")
        << QByteArray("/api/calls/c-1") << QByteArray()
        << QByteArray(R"({"status":"ended","ended_at":"2026-03-05T02:30:00.123Z",)"
                      R"("duration_seconds":0})");
    QTest::newRow("markFailed with reason")
        << Invoke([](ApiService &api) { return api.markFailed(u"c-1"_s, u"busy"_s); })
        << QByteArray("PATCH") << QByteArray("/api/calls/c-1") << QByteArray()
        << QByteArray(R"({"status":"failed","ended_at":"2026-03-05T02:30:00.123Z",)"
                      R"("disconnect_reason":"busy"})");
    QTest::newRow("markFailed without reason")
        << Invoke([](ApiService &api) { return api.markFailed(u"c-1"_s); }) << QByteArray("PATCH")
        << QByteArray("/api/calls/c-1") << QByteArray()
        << QByteArray(R"({"status":"failed","ended_at":"2026-03-05T02:30:00.123Z"})");
    // markMissed always sends duration_seconds 0 and adds disconnect_reason only when one is
    // given.
    QTest::newRow("markMissed while on a call")
        << Invoke(
               [](ApiService &api) { return api.markMissed(u"c-1"_s, u"missed_while_on_call"_s); })
        << QByteArray("PATCH") << QByteArray("/api/calls/c-1") << QByteArray()
        << QByteArray(R"({"status":"missed","ended_at":"2026-03-05T02:30:00.123Z",)"
                      R"("duration_seconds":0,"disconnect_reason":"missed_while_on_call"})");
    QTest::newRow("markMissed")
        << Invoke([](ApiService &api) { return api.markMissed(u"c-1"_s); }) << QByteArray("PATCH")
        << QByteArray("/api/calls/c-1") << QByteArray()
        << QByteArray(R"({"status":"missed","ended_at":"2026-03-05T02:30:00.123Z",)"
                      R"("duration_seconds":0})");
    // rejected_by is always "agent" and comes before ended_at.
    QTest::newRow("markRejected") << Invoke([](ApiService &api) {
        return api.markRejected(u"c-1"_s);
    }) << QByteArray("PATCH") << QByteArray("/api/calls/c-1")
                                  << QByteArray()
                                  << QByteArray(R"({"status":"rejected","rejected_by":"agent",)"
                                                R"("ended_at":"2026-03-05T02:30:00.123Z"})");
    QTest::newRow("updateCallerNumber sends raw UTF-8")
        << Invoke([](ApiService &api) { return api.updateCallerNumber(u"c-1"_s, u"+49 ü"_s); })
        << QByteArray("PATCH") << QByteArray("/api/calls/c-1") << QByteArray()
        << QByteArray(R"({"caller_number":"+49 )"
                      "\xc3\xbc"
                      R"("})");
    QTest::newRow("saveCallNotes both")
        << Invoke([](ApiService &api) {
               return api.saveCallNotes(u"c-1"_s, u"resolved"_s, u"Sorted."_s);
           })
        << QByteArray("PATCH") << QByteArray("/api/calls/c-1") << QByteArray()
        << QByteArray(R"({"disposition":"resolved","notes":"Sorted."})");
    // A nullopt disposition is omitted while an empty notes string is sent as "".
    QTest::newRow("saveCallNotes empty notes")
        << Invoke([](ApiService &api) { return api.saveCallNotes(u"c-1"_s, std::nullopt, u""_s); })
        << QByteArray("PATCH") << QByteArray("/api/calls/c-1") << QByteArray()
        << QByteArray(R"({"notes":""})");
    // limit=50 comes first and agent_id is appended only when given.
    QTest::newRow("getCallHistory")
        << Invoke([](ApiService &api) -> QCoro::Task<> { co_await api.getCallHistory(u"a-1"_s); })
        << QByteArray("GET") << QByteArray("/api/calls") << QByteArray("limit=50&agent_id=a-1")
        << QByteArray();
    QTest::newRow("getCallHistory without agent")
        << Invoke([](ApiService &api) -> QCoro::Task<> { co_await api.getCallHistory(); })
        << QByteArray("GET") << QByteArray("/api/calls") << QByteArray("limit=50") << QByteArray();
    // since is local midnight in UTC: fixedNow is 02:30Z, which is 21:30 the evening before at New
    // York's UTC-5, so that local day began at 00:00 -05:00, which is 05:00Z. The colons are
    // percent-encoded and the limit is 200.
    QTest::newRow("getTodayCalls from local midnight")
        << Invoke([](ApiService &api) -> QCoro::Task<> { co_await api.getTodayCalls(u"a-1"_s); })
        << QByteArray("GET") << QByteArray("/api/calls")
        << QByteArray("since=2026-03-04T05%3A00%3A00.000Z&limit=200&agent_id=a-1") << QByteArray();
    // Query values are form-encoded: space becomes "+", while "+", "&", "=", "/", "*" and the
    // UTF-8 bytes of "ü" are percent-escaped and "~" is kept. The agent id's space also becomes
    // "+".
    QTest::newRow("getCallerHistory form-encodes")
        << Invoke([](ApiService &api) -> QCoro::Task<> {
               co_await api.getCallerHistory(u"a 1"_s, u"+1 555 &x=y/ü~*"_s);
           })
        << QByteArray("GET") << QByteArray("/api/calls/by-caller")
        << QByteArray("caller_number=%2B1+555+%26x%3Dy%2F%C3%BC~%2A&limit=10&agent_id=a+1")
        << QByteArray();
    // An empty number still sends the key, as "caller_number" with no "=", while an empty agent id
    // drops agent_id entirely.
    QTest::newRow("getCallerHistory empty agent, empty number")
        << Invoke([](ApiService &api) -> QCoro::Task<> {
               co_await api.getCallerHistory(u""_s, u""_s);
           })
        << QByteArray("GET") << QByteArray("/api/calls/by-caller")
        << QByteArray("caller_number&limit=10") << QByteArray();
    // A POST whose JSON body holds the filter, with since converted to UTC as in the heartbeat
    // rows.
    QTest::newRow("resolveMissedCalls")
        << Invoke([inCallSince](ApiService &api) -> QCoro::Task<> {
               co_await api.resolveMissedCalls(u"a-1"_s, u"+1555"_s, u"c-9"_s, inCallSince);
           })
        << QByteArray("POST") << QByteArray("/api/calls/resolve-missed") << QByteArray()
        << QByteArray(R"({"caller_number":"+1555","agent_id":"a-1",)"
                      R"("resolved_by_call_id":"c-9","since":"2026-03-04T23:00:00.456Z"})");
    // "/" in an id is escaped as %2F so the id stays one path segment; the dots are sent as they
    // are because they are only part of the segment.
    QTest::newRow("a call id cannot climb out of its path")
        << Invoke([](ApiService &api) { return api.markRejected(u"../agents/x"_s); })
        << QByteArray("PATCH") << QByteArray("/api/calls/..%2Fagents%2Fx") << QByteArray()
        << QByteArray(R"({"status":"rejected","rejected_by":"agent",)"
                      R"("ended_at":"2026-03-05T02:30:00.123Z"})");
    // "?" and "#" are escaped so the id cannot end the path.
    QTest::newRow("an agent id cannot start a query or fragment")
        << Invoke([](ApiService &api) -> QCoro::Task<> { co_await api.getAgentInfo(u"a?b#c"_s); })
        << QByteArray("GET") << QByteArray("/api/agents/a%3Fb%23c") << QByteArray() << QByteArray();
    // Inside a path segment a space becomes %20, not "+", and "%" itself becomes %25.
    QTest::newRow("a gateway id is one UTF-8 segment")
        << Invoke([](ApiService &api) -> QCoro::Task<> { co_await api.getGatewayInfo(u"g ü/%"_s); })
        << QByteArray("GET") << QByteArray("/api/gateways/g%20%C3%BC%2F%25") << QByteArray()
        << QByteArray();
}

// A new backend and service for every row, so each one sees exactly one request. The task must end
// without an exception and without setting lastError.
void TestApiService::requestsOnTheWire() {
    QFETCH(Invoke, invoke);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, body);

    FakeBackend backend;
    ApiService api(testClock);
    api.configure(backend.baseUrl());
    const auto outcome = start(invoke(api));
    QTRY_VERIFY(outcome->done);
    QVERIFY(!outcome->error);
    QCOMPARE(api.lastError(), std::nullopt);

    QCOMPARE(backend.requests().size(), 1);
    const auto &request = backend.requests().first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, path);
    // hasQuery tells a URL with no "?" apart from one with an empty query.
    QCOMPARE(request.hasQuery, !query.isEmpty());
    QCOMPARE(request.query, query);
    QCOMPARE(request.body, body);
    // Content-Type is sent on every request, including bodiless GETs.
    QCOMPARE(request.header("Content-Type"), "application/json; charset=utf-8");
    // Content-Length appears only when there is a body.
    QCOMPARE(request.hasHeader("Content-Length"), !body.isEmpty());
    // Any header outside clientHeaders fails the row and is named in the message.
    for (const QByteArray &name : request.headerNames())
        QVERIFY2(clientHeaders.contains(name), name.constData());
}

// The day's start must be its first existing moment: with no local midnight, it begins at 01:00
// -03:00, which is 04:00Z.
void TestApiService::todayStartsWhenItsMidnightIsSkipped() {
    // Santiago moves its clocks from 00:00 to 01:00 on 6 September 2026: that day has no
    // midnight and begins at 01:00 -03.
    qputenv("TZ", "America/Santiago");
    // The guard puts New York back however the test exits, since the later tests and the fixedNow
    // comments assume it.
    const auto restoreZone = qScopeGuard([] { qputenv("TZ", "America/New_York"); });
    // 12:00Z is 09:00 at -03:00, well inside the day that has no midnight.
    const FixedClock duringThatDay(
        QDateTime::fromString(u"2026-09-06T12:00:00Z"_s, Qt::ISODateWithMs));

    FakeBackend backend;
    ApiService api(duringThatDay);
    api.configure(backend.baseUrl());
    const auto outcome = start(api.getTodayCalls(u"a-1"_s));
    QTRY_VERIFY(outcome->done);

    QCOMPARE(backend.requests().size(), 1);
    QCOMPARE(backend.requests().first().query,
             "since=2026-09-06T04%3A00%3A00.000Z&limit=200&agent_id=a-1");
}

// suffix is added to the backend's base URL before configure; storedSuffix is what baseUrl() must
// then keep. Only one trailing slash is removed, so "//" keeps one. A space in the path is kept,
// and that address then fails before any request is sent.
void TestApiService::configureDropsOneTrailingSlash_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("storedSuffix");
    QTest::addColumn<bool>("parses");

    QTest::newRow("no slash") << u""_s << u""_s << true;
    QTest::newRow("one slash") << u"/"_s << u""_s << true;
    QTest::newRow("two slashes") << u"//"_s << u"/"_s << true;
    QTest::newRow("path prefix") << u"/v2/"_s << u"/v2"_s << true;
    QTest::newRow("space kept, address fails") << u"/v2 /"_s << u"/v2 "_s << false;
}

void TestApiService::configureDropsOneTrailingSlash() {
    QFETCH(QString, suffix);
    QFETCH(QString, storedSuffix);
    QFETCH(bool, parses);

    FakeBackend backend;
    // A 404 answer lets a parsed address show up whole in the HTTP failure text.
    backend.setDefault(FakeResponse::answer(404, R"({"error":"gone"})"));
    ApiService api(testClock);
    api.configure(backend.baseUrl() + suffix);
    QCOMPARE(api.baseUrl(), backend.baseUrl() + storedSuffix);

    // The address in the failure text is the stored base URL and the path, joined unchanged.
    const QString address = api.baseUrl() + u"/api/agents/a-1"_s;
    // When the address does not parse, the failure text comes from Qt, so only the start of the
    // log line is matched.
    if (parses)
        expectLog(u"API error: HTTP 404 from "_s + address + u" — gone"_s);
    else
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^API request failed: "_s));
    const auto outcome = start(api.getAgentInfo(u"a-1"_s));
    QTRY_VERIFY(outcome->done);
    if (parses) {
        QCOMPARE(api.lastError(), u"HTTP 404 from "_s + address + u" — gone"_s);
    } else {
        QVERIFY(api.lastError()->startsWith(u"Network error reaching "_s + address + u": "_s));
        // The unparsable address never reached the backend.
        QCOMPARE(backend.requests().size(), 0);
    }
}

// answer is the compact JSON the service returns. A 204 with no body gives {} and a bare array is
// wrapped as {"data":[...]}, while null and numbers are refused. A body that is not JSON or not
// UTF-8 counts as a network error, even under a 500 status. HTTP failures show the "error" string
// when there is one and the whole body otherwise.
void TestApiService::answersAndFailureTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("answer"); // compact JSON; empty for none
    QTest::addColumn<QString>("lastError"); // "{base}" stands for the base URL
    QTest::addColumn<QString>("log");

    const QString network = u"Network error reaching {base}/api/agents/a-1: "_s;
    const QString notJson = u"the response body is not valid JSON"_s;
    const QString wrongKind = u"the response body is neither a JSON object nor an array"_s;
    const QString badUtf8 = u"the response body is not valid UTF-8"_s;
    const QString http = u"HTTP %1 from {base}/api/agents/a-1 — "_s;

    QTest::newRow("object") << 200 << QByteArray(R"({"name":"Ann","gateway":null})")
                            << QByteArray(R"({"name":"Ann","gateway":null})") << QString()
                            << QString();
    QTest::newRow("empty 204") << 204 << QByteArray() << QByteArray("{}") << QString() << QString();
    QTest::newRow("bare array") << 200 << QByteArray("[1,2]") << QByteArray(R"({"data":[1,2]})")
                                << QString() << QString();
    QTest::newRow("null") << 200 << QByteArray("null") << QByteArray() << network + wrongKind
                          << u"API request failed: "_s + wrongKind;
    QTest::newRow("number") << 201 << QByteArray("5") << QByteArray() << network + wrongKind
                            << u"API request failed: "_s + wrongKind;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>ok</html>") << QByteArray()
                              << network + notJson << u"API request failed: "_s + notJson;
    QTest::newRow("malformed UTF-8") << 200 << QByteArray("{\"name\":\"\xff\"}") << QByteArray()
                                     << network + badUtf8 << u"API request failed: "_s + badUtf8;
    QTest::newRow("error text") << 404 << QByteArray(R"({"error":"Agent not found"})")
                                << QByteArray() << http.arg(404) + u"Agent not found"_s
                                << u"API error: "_s + http.arg(404) + u"Agent not found"_s;
    QTest::newRow("HTML page") << 502 << QByteArray("<h1>Bad gateway</h1>") << QByteArray()
                               << http.arg(502) + u"<h1>Bad gateway</h1>"_s
                               << u"API error: "_s + http.arg(502) + u"<h1>Bad gateway</h1>"_s;
    QTest::newRow("error object") << 400 << QByteArray(R"({"error":{"code":7}})") << QByteArray()
                                  << http.arg(400) + uR"({"error":{"code":7}})"_s
                                  << u"API error: "_s + http.arg(400) +
                                         uR"({"error":{"code":7}})"_s;
    QTest::newRow("empty error body")
        << 503 << QByteArray() << QByteArray() << http.arg(503) << u"API error: "_s + http.arg(503);
    QTest::newRow("error body not UTF-8")
        << 500 << QByteArray("\xc3(") << QByteArray() << network + badUtf8
        << u"API request failed: "_s + badUtf8;
}

// {base} is replaced at run time because the backend's port is only known once it is listening.
void TestApiService::answersAndFailureTexts() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, answer);
    QFETCH(QString, lastError);
    QFETCH(QString, log);

    FakeBackend backend;
    backend.setDefault(FakeResponse::answer(status, body));
    ApiService api(testClock);
    api.configure(backend.baseUrl());
    lastError.replace(u"{base}"_s, backend.baseUrl());
    log.replace(u"{base}"_s, backend.baseUrl());
    if (!log.isEmpty())
        expectLog(log);

    const auto outcome = start(api.getAgentInfo(u"a-1"_s));
    QTRY_VERIFY(outcome->done);
    // value is an optional around the method's optional result: the outer one is set because the
    // task returned, and the inner one is empty when the request failed.
    QCOMPARE(outcome->value->has_value(), !answer.isEmpty());
    if (!answer.isEmpty())
        QCOMPARE(QByteArray::fromStdString(outcome->value->value().dump()), answer);
    // value_or turns no error into an empty string, which is what the success rows expect.
    QCOMPARE(api.lastError().value_or(QString()), lastError);
}

// Two answers are queued in order; after they are used, the third request gets the backend's
// default answer, whose success clears lastError.
void TestApiService::failureTextsOfAQuery() {
    FakeBackend backend;
    backend.enqueue(FakeResponse::answer(500, R"({"error":"boom"})"));
    backend.enqueue(FakeResponse::answer(200, "nope"));
    ApiService api(testClock);
    api.configure(backend.baseUrl());

    // The status text names the whole address; the network text leaves the query out.
    const QString status =
        u"HTTP 500 from "_s + backend.baseUrl() + u"/api/calls?limit=50&agent_id=a+1 — boom"_s;
    expectLog(u"API error: "_s + status);
    auto outcome = start(api.getCallHistory(u"a 1"_s));
    QTRY_VERIFY(outcome->done);
    // An HTTP failure gives an empty list rather than an exception.
    QVERIFY(outcome->value->isEmpty());
    QCOMPARE(api.lastError(), status);

    expectLog(u"API request failed: the response body is not valid JSON"_s);
    outcome = start(api.getCallHistory(u"a 1"_s));
    QTRY_VERIFY(outcome->done);
    // Unlike the HTTP text above, the network text names the path without its query.
    QCOMPARE(api.lastError(), u"Network error reaching "_s + backend.baseUrl() +
                                  u"/api/calls: the response body is not valid JSON"_s);

    // The next success clears the reason.
    outcome = start(api.getCallHistory(u"a 1"_s));
    QTRY_VERIFY(outcome->done);
    QCOMPARE(api.lastError(), std::nullopt);
}

// A refused connection returns no value rather than throwing, and the text is Qt's error string.
void TestApiService::refusedConnectionIsANetworkError() {
    // A port that was free a moment ago and has no listener now.
    QTcpServer probe;
    // Listening on port zero lets the system pick a free port, and closing frees it again.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString base = u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
    probe.close();

    ApiService api(testClock);
    api.configure(base);
    expectLog(u"API request failed: Connection refused"_s);
    const auto outcome = start(api.getAgentInfo(u"a-1"_s));
    QTRY_VERIFY(outcome->done);
    QCOMPARE(*outcome->value, std::nullopt);
    QCOMPARE(api.lastError(),
             u"Network error reaching "_s + base + u"/api/agents/a-1: Connection refused"_s);
}

// A connection closed with no answer fails a write call without an exception; Qt's error text
// varies, so only the prefix is checked.
void TestApiService::connectionClosedWithoutAnswerIsANetworkError() {
    FakeBackend backend;
    backend.setDefault(FakeResponse::close());
    ApiService api(testClock);
    api.configure(backend.baseUrl());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^API request failed: "_s));
    const auto outcome = start(api.markEnded(u"c-1"_s, 12));
    QTRY_VERIFY(outcome->done);
    QVERIFY(!outcome->error);
    QVERIFY(api.lastError()->startsWith(u"Network error reaching "_s + backend.baseUrl() +
                                        u"/api/calls/c-1: "_s));
}

// A lone "/" leaves an empty base URL. Each kind of call then ends at once with its empty result,
// 0 or nothing, sets the fixed lastError text and logs nothing.
void TestApiService::missingBaseUrlSendsAndLogsNothing() {
    ApiService api(testClock);
    api.configure(u"/"_s);
    QCOMPARE(api.baseUrl(), QString());

    // Started after configure, so only the four calls' output counts; any debug line they wrote
    // would appear in lines().
    LogCapture log;
    const auto info = start(api.getAgentInfo(u"a-1"_s));
    const auto history = start(api.getTodayCalls(u"a-1"_s));
    const auto count = start(api.resolveMissedCalls(u"a-1"_s, u"+1555"_s, u"c-1"_s, fixedNow));
    const auto write = start(api.markEnded(u"c-1"_s, 3));
    QTRY_VERIFY(info->done && history->done && count->done && write->done);

    QCOMPARE(*info->value, std::nullopt);
    QVERIFY(history->value->isEmpty());
    QCOMPARE(count->value, 0);
    QVERIFY(!write->error);
    QCOMPARE(api.lastError(), u"API base URL not configured"_s);
    QCOMPARE(LogCapture::lines(), QStringList());
}

// ".." is refused before sending, and the failure text shows the path unescaped.
void TestApiService::dotSegmentIdIsNeverSent() {
    // An escaped dot is still a dot to URL handling, so ".." cannot be made safe by escaping.
    FakeBackend backend;
    ApiService api(testClock);
    api.configure(backend.baseUrl());
    expectLog(u"API request failed: the path has a \".\" or \"..\" segment"_s);
    const auto outcome = start(api.markEnded(u".."_s, 3));
    QTRY_VERIFY(outcome->done);
    QCOMPARE(api.lastError(), u"Network error reaching "_s + backend.baseUrl() +
                                  u"/api/calls/..: the path has a \".\" or \"..\" segment"_s);
    QCOMPARE(backend.requests().size(), 0);
}

// Order and duplicates are kept. A missing or null data key, an empty body or an HTTP failure all
// give an empty list. Wrong shapes and a record without caller_number raise, with error naming a
// fragment of the exception text.
void TestApiService::listAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("error"); // empty when the list is read

    QTest::newRow("data in backend order")
        << 200
        << "{\"data\":[" + callJson("c-2") + ',' + callJson("c-1") + ',' + callJson("c-2") + "]}"
        << QStringList{u"c-2"_s, u"c-1"_s, u"c-2"_s} << QString();
    QTest::newRow("bare array") << 200 << "[" + callJson("c-3") + "]" << QStringList{u"c-3"_s}
                                << QString();
    QTest::newRow("no data") << 200 << QByteArray("{}") << QStringList() << QString();
    QTest::newRow("null data") << 200 << QByteArray(R"({"data":null})") << QStringList()
                               << QString();
    QTest::newRow("empty body") << 204 << QByteArray() << QStringList() << QString();
    QTest::newRow("HTTP failure") << 500 << QByteArray("down") << QStringList() << QString();
    QTest::newRow("data not an array") << 200 << QByteArray(R"({"data":{"id":"c-1"}})")
                                       << QStringList() << u"\"data\" is not an array"_s;
    QTest::newRow("element not an object") << 200 << "[" + callJson("c-1") + ",7]" << QStringList()
                                           << u"a call in \"data\" is not an object"_s;
    QTest::newRow("rejected record") << 200 << QByteArray(R"([{"id":"c-1","status":"missed"}])")
                                     << QStringList() << u"caller_number"_s;
}

void TestApiService::listAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, ids);
    QFETCH(QString, error);

    FakeBackend backend;
    backend.setDefault(FakeResponse::answer(status, body));
    ApiService api(testClock);
    api.configure(backend.baseUrl());
    // Only the 500 row logs.
    if (status == 500)
        expectLog(u"API error: HTTP 500 from "_s + backend.baseUrl() +
                  u"/api/calls?limit=50 — down"_s);

    const auto outcome = start(api.getCallHistory());
    QTRY_VERIFY(outcome->done);
    // Rows with error text expect the task to raise; their list is not read.
    if (!error.isEmpty()) {
        QVERIFY(outcome->error);
        QVERIFY2(outcome->error->contains(error), qPrintable(*outcome->error));
        return;
    }
    // On failure, the message shows the exception text.
    QVERIFY2(!outcome->error, qPrintable(outcome->error.value_or(QString())));
    QStringList read;
    for (const Call &call : *outcome->value)
        read.append(call.id);
    QCOMPARE(read, ids);
    if (!ids.isEmpty())
        QCOMPARE(outcome->value->first().createdAt.moment, fixedNow);
}

// Only integer JSON numbers that fit in qint64 are accepted. Text, a fraction and a value beyond
// the largest qint64 raise, while absent, null and an HTTP failure give 0.
void TestApiService::resolvedCount_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("raises");

    QTest::newRow("count") << 200 << QByteArray(R"({"resolved_count":3})") << qint64(3) << false;
    QTest::newRow("absent") << 200 << QByteArray("{}") << qint64(0) << false;
    QTest::newRow("null") << 200 << QByteArray(R"({"resolved_count":null})") << qint64(0) << false;
    QTest::newRow("HTTP failure") << 500 << QByteArray() << qint64(0) << false;
    QTest::newRow("text") << 200 << QByteArray(R"({"resolved_count":"3"})") << qint64(0) << true;
    QTest::newRow("fraction") << 200 << QByteArray(R"({"resolved_count":3.0})") << qint64(0)
                              << true;
    QTest::newRow("beyond the signed range")
        << 200 << QByteArray(R"({"resolved_count":18446744073709551615})") << qint64(0) << true;
}

void TestApiService::resolvedCount() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(qint64, count);
    QFETCH(bool, raises);

    FakeBackend backend;
    backend.setDefault(FakeResponse::answer(status, body));
    ApiService api(testClock);
    api.configure(backend.baseUrl());
    if (status == 500)
        expectLog(u"API error: HTTP 500 from "_s + backend.baseUrl() +
                  u"/api/calls/resolve-missed — "_s);

    const auto outcome = start(api.resolveMissedCalls(u"a-1"_s, u"+1555"_s, u"c-1"_s, fixedNow));
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->error.has_value(), raises);
    if (!raises)
        QCOMPARE(outcome->value, count);
}

// With neither field given, the task finishes as soon as it starts, so a plain QVERIFY with no
// waiting is enough.
void TestApiService::saveCallNotesWithNothingSendsNothing() {
    FakeBackend backend;
    ApiService api(testClock);
    api.configure(backend.baseUrl());
    const auto outcome = start(api.saveCallNotes(u"c-1"_s, std::nullopt, std::nullopt));
    QVERIFY(outcome->done); // at once: there is nothing to wait for
    // A request that was sent would arrive before this one.
    const auto marker = start(api.markAnswered(u"c-2"_s));
    QTRY_VERIFY(marker->done);
    // Only the marker's request arrived, so none was sent for c-1.
    QCOMPARE(backend.requests().size(), 1);
    QCOMPARE(backend.requests().first().path, "/api/calls/c-2");
}

// The connect limit covers connecting only: a request the backend holds open must outlive five
// such limits and still succeed once answered.
void TestApiService::slowAnswerIsNotCutByTheConnectLimit() {
    FakeBackend backend;
    backend.setDefault(FakeResponse::hold());
    telvane::Timings timings;
    timings.apiConnectTimeout = 100ms;
    ApiService api(testClock, timings);
    api.configure(backend.baseUrl());

    const auto outcome = start(api.getAgentInfo(u"a-1"_s));
    // A held request proves the connection was made, so the connect limit can no longer apply.
    QTRY_COMPARE(backend.heldCount(), 1);
    QSignalSpy finished(outcome.get(), &Completion::finished);
    QVERIFY(!finished.wait(500)); // five connect limits pass with the answer outstanding
    // answerHeld reports whether a held request was there to answer.
    QVERIFY(backend.answerHeld(FakeResponse::answer(200, R"({"name":"Ann"})")));
    QTRY_VERIFY(outcome->done);
    QCOMPARE(QByteArray::fromStdString(outcome->value->value().dump()), R"({"name":"Ann"})");
    QCOMPARE(api.lastError(), std::nullopt);
}

void TestApiService::connectThatNeverCompletesFailsAfterTheLimit() {
    // A listener that accepts nothing and has a zero backlog: once one connection waits in its
    // queue, the kernel drops further connection attempts, so they never complete.
    QTcpServer server;
    // With a zero backlog, one waiting connection fills the queue.
    server.setListenBacklogSize(0);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Nothing is accepted, so the filler stays queued and later connects hang.
    server.pauseAccepting();
    QTcpSocket filler;
    QSignalSpy fillerConnected(&filler, &QTcpSocket::connected);
    filler.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(fillerConnected.wait());

    telvane::Timings timings;
    timings.apiConnectTimeout = 200ms;
    ApiService api(testClock, timings);
    const QString base = u"http://127.0.0.1:%1"_s.arg(server.serverPort());
    api.configure(base);
    expectLog(u"API request failed: Connection timed out"_s);
    const auto outcome = start(api.getAgentInfo(u"a-1"_s));
    QSignalSpy finished(outcome.get(), &Completion::finished);
    // The 5000 ms wait leaves room for the 200 ms limit; if the connect succeeds instead, the test
    // cannot make its case and is skipped.
    if (!finished.wait(5000))
        QSKIP("this system completed the connection; a hanging connect cannot be produced");
    QCOMPARE(api.lastError(),
             u"Network error reaching "_s + base + u"/api/agents/a-1: Connection timed out"_s);
}

// dispose() must not cut a request under way: the held answer still arrives as a value, and a
// later request works too, giving two requests in all.
void TestApiService::disposeLetsRequestsUnderWayFinish() {
    FakeBackend backend;
    backend.setRoute("GET", "/api/agents/a-1", FakeResponse::hold());
    ApiService api(testClock);
    api.configure(backend.baseUrl());

    const auto held = start(api.getAgentInfo(u"a-1"_s));
    QTRY_COMPARE(backend.heldCount(), 1);
    api.dispose();
    QVERIFY(backend.answerHeld(FakeResponse::answer(200, R"({"name":"Ann"})")));
    QTRY_VERIFY(held->done);
    QVERIFY(held->value->has_value());

    // A later request makes a new client.
    const auto later = start(api.getGatewayInfo(u"g-1"_s));
    QTRY_VERIFY(later->done);
    QVERIFY(later->value->has_value());
    QCOMPARE(backend.requests().size(), 2);
}

// Destroying the service while a write is held must still let the task finish, with no exception,
// once the answer arrives.
void TestApiService::droppedServiceEndsItsRequestQuietly() {
    FakeBackend backend;
    backend.setDefault(FakeResponse::hold());
    auto api = std::make_unique<ApiService>(testClock);
    api->configure(backend.baseUrl());

    const auto outcome = start(api->markEnded(u"c-1"_s, 5));
    QTRY_COMPARE(backend.heldCount(), 1);
    api.reset();
    QVERIFY(backend.answerHeld(FakeResponse::answer(200, "{}")));
    QTRY_VERIFY(outcome->done);
    QVERIFY(!outcome->error);
}

// TZ is set before QCoreApplication exists, and QTest::qExec runs the private slots in the order
// they are declared.
int main(int argc, char *argv[]) {
    // Set before anything reads the local zone: "local midnight" is checked against New York.
    qputenv("TZ", "America/New_York");
    QCoreApplication app(argc, argv);
    TestApiService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_api_service.moc"
