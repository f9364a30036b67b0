// The call engine's handling of the phone's events, driven over a real socket.
#include "engine_fixture.h"
#include "utc_form.h"

#include <QSignalSpy>
#include <QTest>

using namespace telvane;
using namespace telvane::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// Selects how callOutcomes closes the call. CallEnded sends call_ended with no duration, so the
// engine uses its own clock. CallEndedWithDuration sends the phone's duration, and DialFailed
// sends dial_failed with reason busy.
enum class Ending { CallEnded, CallEndedWithDuration, DialFailed };

// PATCHes of the call that are not the answered mark: the one write that closes the call.
QList<Json> closingWrites(const EngineFixture &f, const QByteArray &callId) {
    // Collects every PATCH body of the call whose status is not "answered". Tests poll it with
    // QTRY because writes land asynchronously over separate connections.
    QList<Json> writes;
    for (const RecordedRequest &request : f.requests("PATCH", "/api/calls/" + callId)) {
        const Json body = EngineFixture::body(request);
        // value() with an empty default counts a body that has no status at all as a closing write
        // too.
        if (body.value("status", "") != "answered")
            writes.append(body);
    }
    return writes;
}

} // namespace

// Each slot builds its own fixture and drives the engine only through phone messages, the fake
// clock and the recorded backend requests.
class TestCallEngineEvents : public QObject {
    Q_OBJECT
private slots:
    void callOutcomes_data();
    void callOutcomes();
    void shortMissedRingIsHeldThenCleared();
    void delayedResetSparesANewerRing();
    void staleCallEndedIsIgnored();
    void emptyIdCallEndedEndsTheLiveCall();
    void callerCorrectionOnlyUpdatesTheNumber();
    void repeatedRingInsertsAgain();
    void ringingLogsTheCallAndRaisesTheWindow();
    void ringingWithoutCallerIsReportedAsInvalid();
    void toastAndWindowFailuresDoNotStopTheRing();
    void ringDuringACallIsTakenAfresh();
    void answeredRefreshesTheDuration();
    void summaryExpires();
    void dialFailedExplainsTheReason_data();
    void dialFailedExplainsTheReason();
    void dialFailedBeforeRingingWritesNothing();
    void missedWhileBusyKeepsTheLiveCall();
    void missedWhileBusyWithoutCallIdIsIgnored();
};

// One row per way a call can end: the single closing write, the summary and the call-back rule.
void TestCallEngineEvents::callOutcomes_data() {
    // Seconds is how far the fake clock advances before the end, and status is the expected
    // closing status. Summary says whether a last-call summary must exist, and resolve whether a
    // resolve-missed POST must be sent.
    QTest::addColumn<bool>("outbound");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("duration"); // -1: no "duration_seconds" key
    QTest::addColumn<bool>("summary");
    QTest::addColumn<bool>("resolve");

    // With shortRing set to 3 s, a 3 s unanswered ring is not short. The call is therefore marked
    // missed and cleared at once instead of being held on screen.
    QTest::newRow("incoming ringing 3 s")
        << false << false << 3 << Ending::CallEnded << "missed" << 0 << false << false;
    // An unanswered outbound ring closes as "ended", not "missed", with duration 0.
    QTest::newRow("outgoing ringing")
        << true << false << 10 << Ending::CallEnded << "ended" << 0 << false << false;
    QTest::newRow("connected incoming, phone's duration")
        << false << true << 120 << Ending::CallEndedWithDuration << "ended" << 120 << true << false;
    // Without a duration from the phone, the engine's own 120 s measured on the fake clock is
    // written.
    QTest::newRow("connected incoming, own clock")
        << false << true << 120 << Ending::CallEnded << "ended" << 120 << true << false;
    // Among these rows, only the answered outbound call of 5 s resolves earlier missed calls. 4 s
    // does not, and neither does the 120 s incoming call.
    QTest::newRow("connected outgoing 4 s")
        << true << true << 4 << Ending::CallEnded << "ended" << 4 << true << false;
    QTest::newRow("connected outgoing 5 s")
        << true << true << 5 << Ending::CallEnded << "ended" << 5 << true << true;
    // A failed dial closes as "failed" with no duration_seconds key and no summary, even after the
    // call was answered.
    QTest::newRow("ringing out, dial failed")
        << true << false << 2 << Ending::DialFailed << "failed" << -1 << false << false;
    QTest::newRow("connected, dial failed")
        << true << true << 30 << Ending::DialFailed << "failed" << -1 << false << false;
}

void TestCallEngineEvents::callOutcomes() {
    QFETCH(bool, outbound);
    QFETCH(bool, answered);
    QFETCH(int, seconds);
    QFETCH(Ending, ending);
    QFETCH(QString, status);
    QFETCH(int, duration);
    QFETCH(bool, summary);
    QFETCH(bool, resolve);

    EngineFixture f;
    f.timings.shortRing = 3s;
    // The resolved_count of 2 in this reply is the number that shows up in the expected debug
    // message.
    f.backend.setRoute("POST", "/api/calls/resolve-missed",
                       FakeResponse::answer(200, R"({"resolved_count":2})"));
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    if (outbound) {
        f.engine().dialNumber(QStringLiteral("0917"));
        QVERIFY(f.state().isOutboundCall);
    }
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));
    if (answered)
        QVERIFY(f.answer(QStringLiteral("c1")));
    f.clock.advance(std::chrono::seconds(seconds));
    // Heartbeat count before the end. One more heartbeat marks that the end has been processed.
    const int heartbeatsBefore = f.requests("POST", "/api/agents/agent-1/heartbeat").size();

    // Expected before the end: the resolve answer may arrive while the test waits below.
    if (resolve)
        QTest::ignoreMessage(
            QtDebugMsg, "Auto-resolved 2 missed calls from 0917 since 2026-05-01 00:00:00.000");
    // The debug line is expected before the message is sent, because QTest::ignoreMessage must be
    // registered before the log is emitted.
    if (ending == Ending::DialFailed) {
        QTest::ignoreMessage(QtDebugMsg, "Dial failed: busy (call c1)");
        QVERIFY(f.phoneSends({.type = WsMessageType::dialFailed,
                              .callId = QStringLiteral("c1"),
                              .reason = QStringLiteral("busy")}));
    } else {
        QVERIFY(f.phoneSends({.type = WsMessageType::callEnded,
                              .callId = QStringLiteral("c1"),
                              .duration = ending == Ending::CallEndedWithDuration
                                              ? std::optional<qint64>(seconds)
                                              : std::nullopt}));
    }

    // These checks run right after phoneSends returns, so the reset must already be applied, not
    // pending.
    QVERIFY(!f.state().isRinging);
    QVERIFY(!f.state().isInCall);
    QVERIFY(!f.state().isOutboundCall);
    QCOMPARE(f.state().callId, std::nullopt);
    QCOMPARE(f.state().callerNumber, std::nullopt);
    if (summary) {
        QVERIFY(f.state().lastCallSummary.has_value());
        QCOMPARE(f.state().lastCallSummary->callId, QStringLiteral("c1"));
        QCOMPARE(f.state().lastCallSummary->callerNumber, QStringLiteral("0917"));
        QCOMPARE(f.state().lastCallSummary->duration, std::chrono::seconds(seconds));
    } else {
        QCOMPARE(f.state().lastCallSummary.has_value(), false);
    }

    // The end is followed by a heartbeat; every write of the end has been sent by then.
    QVERIFY(f.waitForRequests("POST", "/api/agents/agent-1/heartbeat", heartbeatsBefore + 1));
    QTRY_COMPARE(closingWrites(f, "c1").size(), 1);
    const Json write = closingWrites(f, "c1").constFirst();
    QCOMPARE(write["status"], Json(status.toStdString()));
    // A duration of -1 means the key must be absent, as in the dial-failed rows.
    if (duration < 0)
        QVERIFY(!write.contains("duration_seconds"));
    else
        QCOMPARE(write["duration_seconds"], Json(duration));
    if (ending == Ending::DialFailed)
        QCOMPARE(write["disconnect_reason"], Json("busy"));

    if (resolve) {
        QVERIFY(f.waitForRequests("POST", "/api/calls/resolve-missed"));
        const Json body = EngineFixture::body(f.requests("POST", "/api/calls/resolve-missed")[0]);
        // since is the start of the fake clock's current day, formatted by toUtcForm.
        const QDateTime midnight(f.clock.now().date(), QTime(0, 0));
        QCOMPARE(body, Json({{"caller_number", "0917"},
                             {"agent_id", "agent-1"},
                             {"resolved_by_call_id", "c1"},
                             {"since", toUtcForm(midnight).toStdString()}}));
    }
    // No second closing write may follow within 200 ms, so each ending writes the call exactly
    // once.
    QVERIFY(!QTest::qWaitFor([&] { return closingWrites(f, "c1").size() > 1; }, 200));
    QCOMPARE(f.requests("POST", "/api/calls/resolve-missed").isEmpty(), !resolve);
}

// A 100 ms ring that ends is logged as missed immediately but stays on screen until a delayed
// reset clears it. The call gets no summary, no second PATCH, and no heartbeat.
void TestCallEngineEvents::shortMissedRingIsHeldThenCleared() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));
    const int heartbeats = f.requests("POST", "/api/agents/agent-1/heartbeat").size();
    f.clock.advance(100ms);

    QVERIFY(f.phoneSends({.type = WsMessageType::callEnded, .callId = QStringLiteral("c1")}));
    // Marked missed at once, but still on screen.
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1"));
    QCOMPARE(EngineFixture::body(f.requests("PATCH", "/api/calls/c1")[0])["status"],
             Json("missed"));
    QVERIFY(f.state().isRinging);
    QCOMPARE(f.state().callId, QStringLiteral("c1"));

    // QTRY_VERIFY polls until the delayed reset has run.
    QTRY_VERIFY(!f.state().isRinging);
    QCOMPARE(f.state().callId, std::nullopt);
    QCOMPARE(f.state().callerNumber, std::nullopt);
    QCOMPARE(f.state().lastCallSummary.has_value(), false);
    QCOMPARE(f.requests("PATCH", "/api/calls/c1").size(), 1);
    QCOMPARE(f.requests("POST", "/api/agents/agent-1/heartbeat").size(), heartbeats);
}

// The hold started by c1's short ring must not clear c2, which arrived during it. The 600 ms wait
// outlasts that hold.
void TestCallEngineEvents::delayedResetSparesANewerRing() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));
    f.clock.advance(100ms);
    QVERIFY(f.phoneSends({.type = WsMessageType::callEnded, .callId = QStringLiteral("c1")}));
    QVERIFY(f.ring(QStringLiteral("c2"), QStringLiteral("0918")));

    // Outlast the first call's hold: the new ring stays.
    QVERIFY(!QTest::qWaitFor([&] { return !f.state().isRinging; }, 600));
    QCOMPARE(f.state().callId, QStringLiteral("c2"));
    QCOMPARE(f.state().callerNumber, QStringLiteral("0918"));
}

// A call_ended for an id other than the live call is logged and dropped without republishing, and
// call A stays live.
void TestCallEngineEvents::staleCallEndedIsIgnored() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(QStringLiteral("A"), QStringLiteral("0917")));
    QVERIFY(f.answer(QStringLiteral("A")));
    const int published = f.publishedCount();

    QTest::ignoreMessage(QtDebugMsg, "Ignoring stale call_ended for B (current: A)");
    QVERIFY(f.phoneSends({.type = WsMessageType::callEnded, .callId = QStringLiteral("B")}));
    QCOMPARE(f.publishedCount(), published);
    QVERIFY(f.state().isInCall);
    QCOMPARE(f.state().callId, QStringLiteral("A"));
}

// An empty callId in call_ended is taken to mean the live call, and the 7 s on the fake clock
// becomes its duration_seconds.
void TestCallEngineEvents::emptyIdCallEndedEndsTheLiveCall() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(QStringLiteral("A"), QStringLiteral("0917")));
    QVERIFY(f.answer(QStringLiteral("A")));
    f.clock.advance(7s);

    QVERIFY(f.phoneSends({.type = WsMessageType::callEnded, .callId = QString()}));
    QVERIFY(!f.state().isInCall);
    QTRY_COMPARE(closingWrites(f, "A").size(), 1);
    QCOMPARE(closingWrites(f, "A")[0]["duration_seconds"], Json(7));
}

// A second ring for the same id with a different number only PATCHes caller_number. No second
// insert and no second toast follow.
void TestCallEngineEvents::callerCorrectionOnlyUpdatesTheNumber() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("Unknown")));
    QVERIFY(f.waitForRequests("POST", "/api/calls"));

    QTest::ignoreMessage(QtDebugMsg, "Upgrading caller for c1: \"Unknown\" → \"0917\"");
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));
    QCOMPARE(f.state().callerNumber, QStringLiteral("0917"));
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1"));
    QCOMPARE(EngineFixture::body(f.requests("PATCH", "/api/calls/c1")[0]),
             Json({{"caller_number", "0917"}}));
    QVERIFY(!QTest::qWaitFor([&] { return f.requests("POST", "/api/calls").size() > 1; }, 200));
    QCOMPARE(f.notifier.toasts.size(), 1);
}

// The same id with the same number counts as a new ring: it inserts again and toasts again. Ring
// timing also restarts, so ending 100 ms later counts as a short ring and is held.
void TestCallEngineEvents::repeatedRingInsertsAgain() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));
    f.clock.advance(2s);
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));

    QVERIFY(f.waitForRequests("POST", "/api/calls", 2));
    QCOMPARE(f.notifier.toasts.size(), 2);
    // The ring restarted: ending now is a short ring again, held on screen.
    f.clock.advance(100ms);
    QVERIFY(f.phoneSends({.type = WsMessageType::callEnded, .callId = QStringLiteral("c1")}));
    QVERIFY(f.state().isRinging);
}

// Connecting through the gateway is what puts gateway_id "gw-1" into the insert body. The ring
// raises the window once and shows one toast titled with the caller's number.
void TestCallEngineEvents::ringingLogsTheCallAndRaisesTheWindow() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectGateway());
    int raised = 0;
    f.engine().setBringWindowToFront([&] { ++raised; });
    f.engine().clearLastCallSummary();

    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));
    QVERIFY(f.state().isRinging);
    QCOMPARE(f.state().callerNumber, QStringLiteral("0917"));
    QCOMPARE(f.state().callId, QStringLiteral("c1"));
    QCOMPARE(raised, 1);
    QCOMPARE(f.notifier.toasts.size(), 1);
    QCOMPARE(f.notifier.toasts[0].title, QStringLiteral("Incoming Call"));
    QCOMPARE(f.notifier.toasts[0].body, QStringLiteral("0917"));
    QCOMPARE(f.notifier.toasts[0].tag, QStringLiteral("incoming_call"));

    QVERIFY(f.waitForRequests("POST", "/api/calls"));
    Json body = EngineFixture::body(f.requests("POST", "/api/calls")[0]);
    // started_at is only checked for presence, then erased so the remaining fields can be compared
    // in order.
    QVERIFY(body.contains("started_at"));
    body.erase("started_at");
    QCOMPARE(body, Json({{"id", "c1"},
                         {"caller_number", "0917"},
                         {"status", "ringing"},
                         {"answered_by", "desktop"},
                         {"agent_id", "agent-1"},
                         {"gateway_id", "gw-1"}}));
}

// A ringing with an id but no caller is published as ringing first and then flagged with an
// "Invalid message: " error. It produces no insert and no toast.
void TestCallEngineEvents::ringingWithoutCallerIsReportedAsInvalid() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.phoneSends({.type = WsMessageType::ringing, .callId = QStringLiteral("c1")}));

    // The ringing state is published before the message is found wanting.
    QVERIFY(f.state().isRinging);
    QCOMPARE(f.state().callId, QStringLiteral("c1"));
    QVERIFY(f.state().error.has_value());
    QVERIFY(f.state().error->startsWith(QStringLiteral("Invalid message: ")));
    QVERIFY(!QTest::qWaitFor([&] { return !f.requests("POST", "/api/calls").isEmpty(); }, 200));
    QVERIFY(f.notifier.toasts.isEmpty());
}

// A failing notifier and a throwing window callback are each logged at debug level. Neither sets
// an error or stops the ring or its insert.
void TestCallEngineEvents::toastAndWindowFailuresDoNotStopTheRing() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    f.notifier.failure = QStringLiteral("no notification daemon");
    f.engine().setBringWindowToFront([] { throw std::runtime_error("window gone"); });

    QTest::ignoreMessage(QtDebugMsg, "Notification error (non-fatal): no notification daemon");
    QTest::ignoreMessage(QtDebugMsg, "Could not bring window to front: window gone");
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));
    QVERIFY(f.state().isRinging);
    QCOMPARE(f.state().error, std::nullopt);
    QVERIFY(f.waitForRequests("POST", "/api/calls"));
}

// A new ring during a live call makes both isRinging and isInCall true. The shown callId and
// number switch to B, and B is inserted and toasted.
void TestCallEngineEvents::ringDuringACallIsTakenAfresh() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(QStringLiteral("A"), QStringLiteral("0917")));
    QVERIFY(f.answer(QStringLiteral("A")));

    QVERIFY(f.ring(QStringLiteral("B"), QStringLiteral("0918")));
    QVERIFY(f.state().isRinging);
    QVERIFY(f.state().isInCall);
    QCOMPARE(f.state().callId, QStringLiteral("B"));
    QCOMPARE(f.state().callerNumber, QStringLiteral("0918"));
    QVERIFY(f.waitForRequests("POST", "/api/calls", 2));
    QCOMPARE(f.notifier.toasts.size(), 2);
}

// With a 20 ms tick, callDuration is refreshed from the fake clock until it reads the advanced 42
// s.
void TestCallEngineEvents::answeredRefreshesTheDuration() {
    EngineFixture f;
    f.timings.callDurationTick = 20ms;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    f.engine().setBringWindowToFront([] {});
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));
    QVERIFY(f.answer(QStringLiteral("c1")));
    QVERIFY(!f.state().isRinging);
    QVERIFY(f.state().isInCall);

    f.clock.advance(42s);
    QTRY_COMPARE(f.state().callDuration, 42s);

    // The answered PATCH carries the agent's display name in answered_by.
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1"));
    QCOMPARE(EngineFixture::body(f.requests("PATCH", "/api/calls/c1")[0]),
             Json({{"status", "answered"}, {"answered_by", "Agent One"}}));
}

// After the 100 ms lifetime the summary clears by itself, with no extension.
void TestCallEngineEvents::summaryExpires() {
    EngineFixture f;
    f.timings.summaryLifetime = 100ms;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(QStringLiteral("c1"), QStringLiteral("0917")));
    QVERIFY(f.answer(QStringLiteral("c1")));
    f.clock.advance(120s);
    QVERIFY(f.phoneSends({.type = WsMessageType::callEnded, .callId = QStringLiteral("c1")}));
    QVERIFY(f.state().lastCallSummary.has_value());
    QTRY_VERIFY(!f.state().lastCallSummary.has_value());
}

// The reason is trimmed, then split at its first colon into a code and a detail. Known codes map
// to text, and a non-empty detail is appended after a dash. For example, "error: code: 7" gives
// code "error" and detail "code: 7".
void TestCallEngineEvents::dialFailedExplainsTheReason_data() {
    QTest::addColumn<std::optional<QString>>("reason");
    QTest::addColumn<QString>("error");

    const auto row = [](const char *name, std::optional<QString> reason, const char *error) {
        QTest::newRow(name) << reason << QString::fromUtf8(error);
    };
    row("busy", u"busy"_s, "Call failed: Recipient is busy");
    row("busy with detail", u"busy: line engaged"_s,
        "Call failed: Recipient is busy — line engaged");
    row("no_answer", u"no_answer"_s, "Call failed: No answer");
    row("rejected_by_recipient", u"rejected_by_recipient"_s, "Call failed: Rejected by recipient");
    row("cancelled_by_you", u"cancelled_by_you"_s, "Call failed: You cancelled");
    row("ended_by_recipient", u"ended_by_recipient"_s, "Call failed: Recipient hung up");
    row("restricted", u"restricted"_s, "Call failed: Call restricted (check permissions / SIM)");
    row("no_connection_manager", u"no_connection_manager"_s, "Call failed: No carrier connection");
    row("error", u"error"_s, "Call failed: Network or carrier error");
    row("timeout in blanks", u"  timeout  "_s,
        "Call failed: No carrier response in 30s — the call may not have been placed (check "
        "default-dialer + CALL_PHONE permission, or recipient is genuinely unreachable)");
    row("platform_error", u"platform_error"_s, "Call failed: Phone could not place the call");
    row("unknown", u"unknown"_s, "Call failed: Unknown reason");
    // A missing reason falls back to the same text as the "unknown" code.
    row("no reason", std::nullopt, "Call failed: Unknown reason");
    // Codes not in the table are shown as they are. Lookup is case-sensitive, so "Busy" is also
    // shown raw.
    row("code not in the table", u"SIM_ABSENT"_s, "Call failed: SIM_ABSENT");
    row("codes are case-sensitive", u"Busy"_s, "Call failed: Busy");
    row("empty detail", u"busy:  "_s, "Call failed: Recipient is busy");
    row("detail keeps later colons", u"error: code: 7"_s,
        "Call failed: Network or carrier error — code: 7");
}

void TestCallEngineEvents::dialFailedExplainsTheReason() {
    QFETCH(std::optional<QString>, reason);
    QFETCH(QString, error);

    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    // The debug line quotes the reason untrimmed, or "unknown" when it is absent.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(u"Dial failed: "_s + reason.value_or(u"unknown"_s) +
                                                u" (call c9)"_s));
    QVERIFY(f.phoneSends(
        {.type = WsMessageType::dialFailed, .callId = QStringLiteral("c9"), .reason = reason}));
    // The engine's optional error is compared against the expected string.
    QCOMPARE(f.state().error, error);
}

// A failed dial that was never rung clears the outbound flag and sets the error, and no PATCH of
// c1 follows.
void TestCallEngineEvents::dialFailedBeforeRingingWritesNothing() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    f.engine().dialNumber(QStringLiteral("0917"));
    QTest::ignoreMessage(QtDebugMsg, "Dial failed: no_answer (call c1)");
    QVERIFY(f.phoneSends({.type = WsMessageType::dialFailed,
                          .callId = QStringLiteral("c1"),
                          .reason = QStringLiteral("no_answer")}));
    QVERIFY(!f.state().isOutboundCall);
    QCOMPARE(f.state().error, QStringLiteral("Call failed: No answer"));
    QVERIFY(!QTest::qWaitFor([&] { return !f.requests("PATCH", "/api/calls/c1").isEmpty(); }, 200));
}

// A call missed while busy leaves the live call A as it is and sets an error naming the other
// caller. B is inserted with the gateway id and then PATCHed as missed with disconnect_reason
// "missed_while_on_call".
void TestCallEngineEvents::missedWhileBusyKeepsTheLiveCall() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectGateway());
    QVERIFY(f.ring(QStringLiteral("A"), QStringLiteral("0917")));
    QVERIFY(f.answer(QStringLiteral("A")));

    QTest::ignoreMessage(QtDebugMsg, "missed_while_busy: caller=0918 callId=B (live call=A)");
    QVERIFY(f.phoneSends({.type = WsMessageType::missedWhileBusy,
                          .caller = QStringLiteral("0918"),
                          .callId = QStringLiteral("B")}));
    QVERIFY(f.state().isInCall);
    QCOMPARE(f.state().callId, QStringLiteral("A"));
    QCOMPARE(f.state().callerNumber, QStringLiteral("0917"));
    QCOMPARE(f.state().error, QStringLiteral("Missed call from 0918 while on another call"));

    // Inserted first, then marked missed.
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/B"));
    const QList<RecordedRequest> inserts = f.requests("POST", "/api/calls");
    QCOMPARE(inserts.size(), 2);
    // The test searches by id instead of by position, so it does not depend on where B's insert
    // falls in the recorded list.
    const auto insertOfB = std::find_if(inserts.cbegin(), inserts.cend(), [](const auto &r) {
        return EngineFixture::body(r)["id"] == "B";
    });
    QVERIFY(insertOfB != inserts.cend());
    const Json insert = EngineFixture::body(*insertOfB);
    QCOMPARE(insert["caller_number"], Json("0918"));
    QCOMPARE(insert["gateway_id"], Json("gw-1"));
    const Json mark = EngineFixture::body(f.requests("PATCH", "/api/calls/B")[0]);
    QCOMPARE(mark["status"], Json("missed"));
    QCOMPARE(mark["disconnect_reason"], Json("missed_while_on_call"));
}

// A missed_while_busy with no callId is logged and dropped without publishing any state.
void TestCallEngineEvents::missedWhileBusyWithoutCallIdIsIgnored() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    const int published = f.publishedCount();
    QTest::ignoreMessage(QtDebugMsg, "missed_while_busy: missing callId/caller — ignoring");
    QVERIFY(f.phoneSends({.type = WsMessageType::missedWhileBusy,
                          .caller = QStringLiteral("0918"),
                          .callId = QString()}));
    QCOMPARE(f.publishedCount(), published);
}

// Runs under a QCoreApplication with no GUI. The .moc include serves the Q_OBJECT class declared
// in this file.
QTEST_GUILESS_MAIN(TestCallEngineEvents)
#include "tst_call_engine_events.moc"
