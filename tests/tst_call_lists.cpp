// The cached call lists: their states, reloads, staleness and the backend queries behind them.
#include "app_context.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "free_port.h"
#include "recording_notifier.h"
#include "services/settings_keys.h"
#include "utc_form.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace telvane;
using namespace telvane::test;
using namespace Qt::StringLiterals;

namespace {

// One-element call array with the given id. The id is inserted without escaping, so callers pass
// plain ids only.
QByteArray callsJson(const char *id) {
    return QByteArray(R"([{"id":")") + id + R"(","caller_number":"0917","status":"ended"}])";
}

// Settings in a temporary directory point at the fake backend as agent-1 before AppContext is
// built, so the app starts identified.
struct Context {
    Context() {
        auto store = std::make_unique<QSettingsStore>(dir.filePath(u"settings.ini"_s));
        store->setText(QString(settings_keys::agentId), u"agent-1"_s);
        store->setText(QString(settings_keys::apiBaseUrl), backend.baseUrl());
        app = std::make_unique<AppContext>(std::move(store), true, clock, Timings{},
                                           std::make_unique<RecordingNotifier>());
    }

    // Only the call-list queries, GET /api/calls, in the order the backend recorded them.
    QList<RecordedRequest> listRequests() const {
        QList<RecordedRequest> matching;
        for (const RecordedRequest &request : backend.requests()) {
            if (request.method == "GET" && request.path == "/api/calls")
                matching.append(request);
        }
        return matching;
    }

    // Declared before app, so app is destroyed first, while the directory, backend and clock it
    // uses still exist.
    QTemporaryDir dir;
    FakeBackend backend;
    FakeClock clock;
    std::unique_ptr<AppContext> app;
};

} // namespace

class TestCallLists : public QObject {
    Q_OBJECT
private slots:
    void historyLoads();
    void todayAsksForTodayOnly();
    void withoutBaseUrlTheListIsEmpty();
    void malformedAnswerFails();
    void reloadKeepsThePreviousValue();
    void staleListWithWatcherReloadsAtOnce();
    void staleListWithoutWatcherReloadsOnNextUse();
    void onlyTheNewestLoadCounts();
    void signInMarksTheListsStale();
    void engineIsCreatedOnceAndFollowsSignIn();
};

void TestCallLists::historyLoads() {
    Context c;
    c.backend.setRoute("GET", "/api/calls", FakeResponse::answer(200, callsJson("c1")));
    // The first access to the provider starts the load, so the status is Loading as soon as it
    // returns.
    AsyncCallList &history = c.app->callHistoryProvider();
    QCOMPARE(history.status(), AsyncCallList::Status::Loading);
    QVERIFY(!history.hasValue());

    QTRY_COMPARE(history.status(), AsyncCallList::Status::Loaded);
    QCOMPARE(history.value().size(), 1);
    QCOMPARE(history.value()[0].id, u"c1"_s);
    // Each later access returns the same list object.
    QCOMPARE(&c.app->callHistoryProvider(), &history);
    QCOMPARE(c.listRequests().size(), 1);
    // The history query asks for at most 50 calls of the signed-in agent.
    QCOMPARE(c.listRequests()[0].query, "limit=50&agent_id=agent-1");
}

void TestCallLists::todayAsksForTodayOnly() {
    Context c;
    AsyncCallList &today = c.app->todayCallsProvider();
    // With no route set, the list still loads and comes back empty.
    QTRY_COMPARE(today.status(), AsyncCallList::Status::Loaded);
    QVERIFY(today.value().isEmpty());
    QCOMPARE(c.listRequests().size(), 1);
    // since is local midnight of the fake clock's date, in UTC form and percent-encoded. This
    // query allows 200 calls.
    const QByteArray since =
        QUrl::toPercentEncoding(toUtcForm(QDateTime(c.clock.now().date(), QTime(0, 0))));
    QCOMPARE(c.listRequests()[0].query, "since=" + since + "&limit=200&agent_id=agent-1");
}

void TestCallLists::withoutBaseUrlTheListIsEmpty() {
    Context c;
    // An empty base URL gives an empty loaded list without any request.
    c.app->settings().setText(QString(settings_keys::apiBaseUrl), QString());
    AsyncCallList &history = c.app->callHistoryProvider();
    QTRY_COMPARE(history.status(), AsyncCallList::Status::Loaded);
    QVERIFY(history.value().isEmpty());
    QVERIFY(c.backend.requests().isEmpty());
}

void TestCallLists::malformedAnswerFails() {
    Context c;
    // An object where an array is expected, with a numeric id, makes the parse fail.
    c.backend.setRoute("GET", "/api/calls", FakeResponse::answer(200, R"({"data":[{"id":5}]})"));
    AsyncCallList &history = c.app->callHistoryProvider();
    QTRY_COMPARE(history.status(), AsyncCallList::Status::Failed);
    QVERIFY(!history.error().isEmpty());

    // A retry shows loading again and can succeed.
    c.backend.setRoute("GET", "/api/calls", FakeResponse::answer(200, callsJson("c1")));
    history.reload();
    QCOMPARE(history.status(), AsyncCallList::Status::Loading);
    QTRY_COMPARE(history.status(), AsyncCallList::Status::Loaded);
    QVERIFY(history.error().isEmpty());
}

void TestCallLists::reloadKeepsThePreviousValue() {
    Context c;
    // Queued answers are used in turn: the first load succeeds, and the reload is held.
    c.backend.enqueueFor("GET", "/api/calls", FakeResponse::answer(200, callsJson("old")));
    c.backend.enqueueFor("GET", "/api/calls", FakeResponse::hold());
    AsyncCallList &history = c.app->callHistoryProvider();
    QTRY_COMPARE(history.status(), AsyncCallList::Status::Loaded);

    QSignalSpy changed(&history, &AsyncCallList::changed);
    history.reload();
    // reload emits changed once at the start, then again when the answer lands, for two in all.
    QCOMPARE(changed.size(), 1);
    QVERIFY(history.isReloading());
    // While reloading, the status stays Loaded and the old value stays visible.
    QCOMPARE(history.status(), AsyncCallList::Status::Loaded);
    QCOMPARE(history.value()[0].id, u"old"_s);

    QTRY_COMPARE(c.backend.heldCount(), 1);
    QVERIFY(c.backend.answerHeld(FakeResponse::answer(200, callsJson("new"))));
    QTRY_VERIFY(!history.isReloading());
    QCOMPARE(history.value()[0].id, u"new"_s);
    QCOMPARE(changed.size(), 2);
}

void TestCallLists::staleListWithWatcherReloadsAtOnce() {
    Context c;
    AsyncCallList &today = c.app->todayCallsProvider();
    QTRY_COMPARE(today.status(), AsyncCallList::Status::Loaded);
    QObject view;
    // A live watcher makes markStale start a reload at once.
    today.watch(&view);
    QCOMPARE(today.watcherCount(), 1);

    today.markStale();
    QVERIFY(today.isReloading());
    QTRY_COMPARE(c.listRequests().size(), 2);
}

void TestCallLists::staleListWithoutWatcherReloadsOnNextUse() {
    Context c;
    AsyncCallList &today = c.app->todayCallsProvider();
    QTRY_COMPARE(today.status(), AsyncCallList::Status::Loaded);
    {
        QObject view;
        // The watcher is destroyed at the end of the block, which drops the count back to zero.
        today.watch(&view);
    }
    QCOMPARE(today.watcherCount(), 0);

    today.markStale();
    // Without watchers, markStale only flags the list; no request is sent.
    QVERIFY(!today.isReloading());
    QVERIFY(!QTest::qWaitFor([&] { return c.listRequests().size() > 1; }, 200));

    // The next access through the provider starts the deferred reload.
    c.app->todayCallsProvider();
    QVERIFY(today.isReloading());
    QTRY_COMPARE(c.listRequests().size(), 2);
    // Used again while fresh: no further fetch.
    QTRY_VERIFY(!today.isReloading());
    c.app->todayCallsProvider();
    QVERIFY(!today.isReloading());
}

void TestCallLists::onlyTheNewestLoadCounts() {
    Context c;
    // The first load is held, so the reload answered below finishes before it.
    c.backend.enqueueFor("GET", "/api/calls", FakeResponse::hold());
    AsyncCallList &history = c.app->callHistoryProvider();
    QTRY_COMPARE(c.backend.heldCount(), 1);
    c.backend.enqueueFor("GET", "/api/calls", FakeResponse::answer(200, callsJson("newer")));
    history.reload();
    QTRY_COMPARE(history.status(), AsyncCallList::Status::Loaded);

    // Releasing the older load afterwards must not replace the newer value.
    QVERIFY(c.backend.answerHeld(FakeResponse::answer(200, callsJson("older"))));
    QVERIFY(!QTest::qWaitFor([&] { return history.value()[0].id != u"newer"_s; }, 200));
}

void TestCallLists::signInMarksTheListsStale() {
    Context c;
    QObject view;
    AsyncCallList &history = c.app->callHistoryProvider();
    // The watcher makes the sign-in's staleness trigger an immediate refetch.
    history.watch(&view);
    QTRY_COMPARE(history.status(), AsyncCallList::Status::Loaded);

    c.app->settings().setText(QString(settings_keys::agentId), u"agent-2"_s);
    c.app->onSignedIn();
    // The second query carries the new agent id.
    QTRY_COMPARE(c.listRequests().size(), 2);
    QCOMPARE(c.listRequests()[1].query, "limit=50&agent_id=agent-2");
}

void TestCallLists::engineIsCreatedOnceAndFollowsSignIn() {
    Context c;
    // A free port lets the engine's server listen without clashing with other tests.
    c.app->settings().setText(QString(settings_keys::wsPort), QString::number(freePort()));
    CallStateNotifier &engine = c.app->callStateProvider();
    QCOMPARE(&c.app->callStateProvider(), &engine);
    QTRY_VERIFY(engine.state().serverRunning);

    // Sign-out stops the server, and sign-in restarts the same engine object for the new agent.
    QCoro::waitFor(engine.signOut());
    QVERIFY(!engine.state().serverRunning);
    c.app->settings().setText(QString(settings_keys::agentId), u"agent-2"_s);
    c.app->onSignedIn();
    QTRY_VERIFY(engine.state().serverRunning);
    QCOMPARE(engine.state().agentId, u"agent-2"_s);
}

QTEST_GUILESS_MAIN(TestCallLists)
#include "tst_call_lists.moc"
