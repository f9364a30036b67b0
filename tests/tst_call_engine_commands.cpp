// The agent's commands: what reaches the phone, what the call log gets, and each guard.
#include "engine_fixture.h"

#include <QCoroTask>
#include <QTest>

using namespace telvane;
using namespace telvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// A command frame exactly as the phone receives it.
QString frame(const Json &command) {
    // Serialises an ordered_json, which keeps keys in insertion order, so the expected frame text
    // lines up character for character with what phone.received() records.
    return QString::fromStdString(command.dump());
}

// Builds the two-key frame for an argument-free command. For example, command("hangup") yields
// {"type":"command","action":"hangup"}, with "type" first.
QString command(const char *action) {
    return frame({{"type", "command"}, {"action", action}});
}

} // namespace

// Each slot builds its own EngineFixture, so no engine, phone or backend state carries from one
// test to the next.
class TestCallEngineCommands : public QObject {
    Q_OBJECT
private slots:
    void guardedCommandsSendNothing_data();
    void guardedCommandsSendNothing();
    void answerWaitsForThePhone();
    void rejectResetsAndLogs();
    void rejectWithoutCallIdWritesNothing();
    void hangupEndsTheCallAtOnce();
    void lateCallEndedAfterHangupWritesNothing();
    void toggleMuteFlips();
    void dialMarksTheCallOutbound_data();
    void dialMarksTheCallOutbound();
    void cancelOutboundCall();
    void extendSummaryTimeoutCountsFromTheLastUse();
    void clearLastCallSummaryStopsThePendingTimeout();
    void saveCallNotesSendsWhatIsGiven();
    void fetchCallerHistory();
    void fetchCallerHistoryWithoutAgent();
};

// Each row pairs a starting state with a command that the engine must refuse in that state. Setup
// is one of "idle", "no phone", "ringing" or "connected", and the test body maps each command name
// onto one engine call.
void TestCallEngineCommands::guardedCommandsSendNothing_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("command");

    QTest::newRow("answer while idle") << "idle"
                                       << "answer";
    QTest::newRow("reject while idle") << "idle"
                                       << "reject";
    QTest::newRow("reject in a call") << "connected"
                                      << "reject";
    QTest::newRow("hang up while idle") << "idle"
                                        << "hangup";
    QTest::newRow("hang up a ringing call") << "ringing"
                                            << "hangup";
    QTest::newRow("mute while idle") << "idle"
                                     << "mute";
    QTest::newRow("mute a ringing call") << "ringing"
                                         << "mute";
    // "dial empty" is mapped to dialNumber(QString()), so this row checks an empty number while
    // the phone is connected.
    QTest::newRow("dial an empty number") << "idle"
                                          << "dial empty";
    // These two rows skip connectPhone, so the number is valid but there is no socket to carry the
    // dial.
    QTest::newRow("dial without a phone") << "no phone"
                                          << "dial";
    QTest::newRow("call back without a phone") << "no phone"
                                               << "call back";
    QTest::newRow("cancel an incoming ring") << "ringing"
                                             << "cancel";
    QTest::newRow("cancel a call in progress") << "connected"
                                               << "cancel";
    QTest::newRow("extend without a summary") << "idle"
                                              << "extend";
}

// Snapshots the published-state count and the backend request count once setup has settled. It
// then runs the command and asserts three things: no republish, no frame at the phone, and no new
// backend request within 100 ms.
void TestCallEngineCommands::guardedCommandsSendNothing() {
    QFETCH(QString, setup);
    QFETCH(QString, command);

    EngineFixture f;
    QVERIFY(f.start());
    // Every setup except "no phone" connects the phone. "ringing" and "connected" also ring c1 and
    // wait for its insert, and "connected" additionally answers it.
    if (setup != u"no phone"_s)
        QVERIFY(f.connectPhone());
    if (setup == u"ringing"_s || setup == u"connected"_s) {
        QVERIFY(f.ring(u"c1"_s, u"0917"_s));
        QVERIFY(f.waitForRequests("POST", "/api/calls"));
    }
    if (setup == u"connected"_s) {
        QVERIFY(f.answer(u"c1"_s));
        QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1"));
        // Three heartbeats are two from start plus one from the answer. Waiting for them keeps a
        // late setup heartbeat from being counted as traffic caused by the command.
        QTRY_COMPARE(f.heartbeats().size(), 3);
    }
    // Both counts are taken only after setup's own requests have landed, so any growth afterwards
    // comes from the command.
    const int published = f.publishedCount();
    const qsizetype requests = f.backend.requests().size();

    CallStateNotifier &engine = f.engine();
    if (command == u"answer"_s)
        engine.answerCall();
    else if (command == u"reject"_s)
        engine.rejectCall();
    else if (command == u"hangup"_s)
        engine.hangupCall();
    else if (command == u"mute"_s)
        engine.toggleMute();
    else if (command == u"dial empty"_s)
        engine.dialNumber(QString());
    else if (command == u"dial"_s)
        engine.dialNumber(u"0917"_s);
    else if (command == u"call back"_s)
        engine.dialMissedCallback(u"0917"_s);
    else if (command == u"cancel"_s)
        engine.cancelOutboundCall();
    else if (command == u"extend"_s)
        engine.extendSummaryTimeout();

    QCOMPARE(f.publishedCount(), published);
    // With a phone attached, a round trip over the socket is completed before received() is
    // checked, so a frame the command had sent would already be there.
    if (f.phone.isConnected())
        QVERIFY(f.phone.roundTrip());
    QVERIFY(f.phone.received().isEmpty());
    // qWaitFor returns false when its 100 ms run out. The negation therefore asserts that no
    // further backend request shows up in that window.
    QVERIFY(!QTest::qWaitFor([&] { return f.backend.requests().size() > requests; }, 100));
}

// Answering only sends the command. The state stays ringing and not in call, because the switch to
// in-call waits for the phone's own answered event.
void TestCallEngineCommands::answerWaitsForThePhone() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));

    f.engine().answerCall();
    QTRY_COMPARE(f.phone.received(), QStringList{command("answer")});
    QVERIFY(f.state().isRinging);
    QVERIFY(!f.state().isInCall);
}

// The reset is checked synchronously, before any QTRY, so reject clears ringing, callId and
// callerNumber at once. The reject frame and the PATCH follow asynchronously.
void TestCallEngineCommands::rejectResetsAndLogs() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));

    f.engine().rejectCall();
    QVERIFY(!f.state().isRinging);
    QCOMPARE(f.state().callId, std::nullopt);
    QCOMPARE(f.state().callerNumber, std::nullopt);
    QTRY_COMPARE(f.phone.received(), QStringList{command("reject")});
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1"));
    // ended_at is checked only for presence, then erased so the remaining body can be compared
    // whole against status rejected by the agent.
    Json body = EngineFixture::body(f.requests("PATCH", "/api/calls/c1")[0]);
    QVERIFY(body.contains("ended_at"));
    body.erase("ended_at");
    QCOMPARE(body, Json({{"status", "rejected"}, {"rejected_by", "agent"}}));
}

// A ring without an id still shows, and reject still clears it and reaches the phone. With no call
// id there is nothing to PATCH, so no backend request follows.
void TestCallEngineCommands::rejectWithoutCallIdWritesNothing() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    // A ringing without an id still shows the ring (and is reported as invalid).
    QVERIFY(f.phoneSends({.type = WsMessageType::ringing, .caller = u"0917"_s}));
    QVERIFY(f.state().isRinging);
    const qsizetype requests = f.backend.requests().size();

    f.engine().rejectCall();
    QVERIFY(!f.state().isRinging);
    QTRY_COMPARE(f.phone.received(), QStringList{command("reject")});
    QVERIFY(!QTest::qWaitFor([&] { return f.backend.requests().size() > requests; }, 100));
}

// The fake clock is advanced 65 s between answer and hang-up. That same 65 s must appear as the
// summary's duration and as duration_seconds in the ended write.
void TestCallEngineCommands::hangupEndsTheCallAtOnce() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    QVERIFY(f.answer(u"c1"_s));
    f.clock.advance(65s);

    f.engine().hangupCall();
    QVERIFY(!f.state().isInCall);
    QVERIFY(f.state().lastCallSummary.has_value());
    QCOMPARE(f.state().lastCallSummary->duration, 65s);
    QTRY_COMPARE(f.phone.received(), QStringList{command("hangup")});
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1", 2));
    // The answered and ended writes travel on separate connections: find the ended one.
    Json ended;
    // Two PATCHes of c1 exist, the answered mark and the ended write, in no fixed order. The loop
    // keeps whichever body has status "ended".
    for (const auto &request : f.requests("PATCH", "/api/calls/c1")) {
        if (EngineFixture::body(request)["status"] == "ended")
            ended = EngineFixture::body(request);
    }
    QCOMPARE(ended["status"], Json("ended"));
    QCOMPARE(ended["duration_seconds"], Json(65));
}

// After the agent has hung up, the phone's own call_ended for the same call still brings a
// heartbeat and a presence update back to online. It leaves the summary untouched and adds no
// third PATCH.
void TestCallEngineCommands::lateCallEndedAfterHangupWritesNothing() {
    EngineFixture f;
    QVERIFY(f.enablePresence());
    QVERIFY(f.start());
    QTRY_COMPARE(f.presence().size(), 1);
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    QVERIFY(f.answer(u"c1"_s));
    QTRY_COMPARE(f.presence().size(), 2);
    f.clock.advance(10s);
    f.engine().hangupCall();
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1", 2));
    // The heartbeats counted here, before the late event, are two from start, one from the answer
    // and one from the hang-up.
    QTRY_COMPARE(f.heartbeats().size(), 4); // two at start, answer, hang-up
    QTRY_COMPARE(f.presence().size(), 3);
    // The summary is copied so its callId can be compared after the late event.
    const std::optional<CallSummary> summary = f.state().lastCallSummary;

    QVERIFY(f.phoneSends({.type = WsMessageType::callEnded, .callId = u"c1"_s, .duration = 10}));
    QTRY_COMPARE(f.heartbeats().size(), 5);
    QCOMPARE(f.heartbeats()[4], Json({{"status", "online"}}));
    QTRY_COMPARE(f.presence().size(), 4);
    QCOMPARE(f.presence()[3],
             Json({{"agent_id", "agent-1"}, {"name", "Agent One"}, {"status", "online"}}));
    QVERIFY(f.state().lastCallSummary.has_value());
    QCOMPARE(f.state().lastCallSummary->callId, summary->callId);
    // Two PATCHes, answered and ended, are already on record. A third within 200 ms would mean the
    // late call_ended wrote the call again.
    QVERIFY(!QTest::qWaitFor([&] { return f.requests("PATCH", "/api/calls/c1").size() > 2; }, 200));
}

// Each toggle flips isMuted immediately and sends a mute frame carrying the new value, so two
// toggles send true and then false in that order.
void TestCallEngineCommands::toggleMuteFlips() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    QVERIFY(f.answer(u"c1"_s));

    f.engine().toggleMute();
    QVERIFY(f.state().isMuted);
    f.engine().toggleMute();
    QVERIFY(!f.state().isMuted);
    QTRY_COMPARE(f.phone.received(),
                 (QStringList{frame({{"type", "command"}, {"action", "mute"}, {"muted", true}}),
                              frame({{"type", "command"}, {"action", "mute"}, {"muted", false}})}));
}

// Quick dial and calling back a missed number are two entry points that must have the same effect.
void TestCallEngineCommands::dialMarksTheCallOutbound_data() {
    QTest::addColumn<bool>("callback");
    QTest::newRow("quick dial") << false;
    QTest::newRow("call back a missed call") << true;
}

// Dialling marks the call outbound before any ring arrives, and it does not mark it ringing. The
// phone receives a dial frame carrying the number.
void TestCallEngineCommands::dialMarksTheCallOutbound() {
    QFETCH(bool, callback);

    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    if (callback)
        f.engine().dialMissedCallback(u"0917"_s);
    else
        f.engine().dialNumber(u"0917"_s);
    QVERIFY(f.state().isOutboundCall);
    QVERIFY(!f.state().isRinging);
    QTRY_COMPARE(
        f.phone.received(),
        QStringList{frame({{"type", "command"}, {"action", "dial"}, {"phone_number", "0917"}})});

    // The phone's ring for it keeps the call outbound.
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    QVERIFY(f.state().isOutboundCall);
    QVERIFY(f.state().isRinging);
}

// Cancel is sent to the phone as a plain hangup command, not a separate action. It clears the call
// state and logs the call as ended with duration_seconds 0.
void TestCallEngineCommands::cancelOutboundCall() {
    EngineFixture f;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    f.engine().dialNumber(u"0917"_s);
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    // Drops the dial frame so that only the frame caused by the cancel is compared.
    f.phone.clearReceived();

    f.engine().cancelOutboundCall();
    QVERIFY(!f.state().isRinging);
    QVERIFY(!f.state().isOutboundCall);
    QCOMPARE(f.state().callId, std::nullopt);
    QCOMPARE(f.state().callerNumber, std::nullopt);
    QTRY_COMPARE(f.phone.received(), QStringList{command("hangup")});
    QVERIFY(f.waitForRequests("PATCH", "/api/calls/c1"));
    const Json body = EngineFixture::body(f.requests("PATCH", "/api/calls/c1")[0]);
    QCOMPARE(body["status"], Json("ended"));
    QCOMPARE(body["duration_seconds"], Json(0));
}

// The lifetime is 100 ms and each extension is 400 ms. If the second extension counted from the
// first, the summary would be gone about 400 ms after the first one, that is before the second 250
// ms wait ends at about 500 ms. Surviving that wait shows the timer restarted at about 250 ms,
// which puts expiry near 650 ms.
void TestCallEngineCommands::extendSummaryTimeoutCountsFromTheLastUse() {
    EngineFixture f;
    f.timings.summaryLifetime = 100ms;
    f.timings.summaryExtension = 400ms;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    QVERIFY(f.answer(u"c1"_s));
    f.engine().hangupCall();
    QVERIFY(f.state().lastCallSummary.has_value());

    const auto summaryGone = [&] { return !f.state().lastCallSummary.has_value(); };
    f.engine().extendSummaryTimeout();
    QVERIFY(!QTest::qWaitFor(summaryGone, 250));
    f.engine().extendSummaryTimeout();
    // 500 ms after the end, but only 250 ms after the last extension.
    QVERIFY(!QTest::qWaitFor(summaryGone, 250));
    // QTRY_VERIFY polls up to its default timeout, far longer than the remaining 150 ms or so.
    QTRY_VERIFY(summaryGone());
}

// Clears the summary while its extended timer is still pending. A second call's summary must then
// outlive a 300 ms wait, so a leftover timer from c1 cannot remove c2's summary.
void TestCallEngineCommands::clearLastCallSummaryStopsThePendingTimeout() {
    EngineFixture f;
    f.timings.summaryLifetime = 200ms;
    QVERIFY(f.start());
    QVERIFY(f.connectPhone());
    QVERIFY(f.ring(u"c1"_s, u"0917"_s));
    QVERIFY(f.answer(u"c1"_s));
    f.engine().hangupCall();
    f.engine().extendSummaryTimeout();

    f.engine().clearLastCallSummary();
    QCOMPARE(f.state().lastCallSummary.has_value(), false);
    // A newer summary is not cut short by the timer of the one cleared.
    QVERIFY(f.ring(u"c2"_s, u"0918"_s));
    QVERIFY(f.answer(u"c2"_s));
    f.engine().hangupCall();
    f.engine().extendSummaryTimeout();
    QVERIFY(!QTest::qWaitFor([&] { return !f.state().lastCallSummary.has_value(); }, 300));
    // Confirms that the summary still present is the new one, for c2.
    QCOMPARE(f.state().lastCallSummary->callId, u"c2"_s);
}

// Given strings, including an empty one, are sent as they are. A nullopt disposition is left out
// of the body. A call with only the call id sends nothing, which is why three calls produce two
// PATCHes.
void TestCallEngineCommands::saveCallNotesSendsWhatIsGiven() {
    EngineFixture f;
    QVERIFY(f.start());

    QCoro::waitFor(f.engine().saveCallNotes(u"c1"_s, u"resolved"_s, QString()));
    QCoro::waitFor(f.engine().saveCallNotes(u"c1"_s, std::nullopt, u"call back Friday"_s));
    QCoro::waitFor(f.engine().saveCallNotes(u"c1"_s));

    const QList<RecordedRequest> saves = f.requests("PATCH", "/api/calls/c1");
    QCOMPARE(saves.size(), 2);
    QCOMPARE(EngineFixture::body(saves[0]), Json({{"disposition", "resolved"}, {"notes", ""}}));
    QCOMPARE(EngineFixture::body(saves[1]), Json({{"notes", "call back Friday"}}));
}

// The route's JSON array is parsed into Call values. With no agent argument the query carries the
// signed-in agent, agent-1. An explicit agent replaces it, and limit=10 appears in both queries.
void TestCallEngineCommands::fetchCallerHistory() {
    EngineFixture f;
    QVERIFY(f.start());
    f.backend.setRoute(
        "GET", "/api/calls/by-caller",
        FakeResponse::answer(200, R"([{"id":"old","caller_number":"0917","status":"missed"}])"));

    const QList<Call> own = QCoro::waitFor(f.engine().fetchCallerHistory(u"0917"_s));
    QCOMPARE(own.size(), 1);
    QCOMPARE(own[0].id, u"old"_s);
    QCoro::waitFor(f.engine().fetchCallerHistory(u"0917"_s, u"agent-9"_s));

    const QList<RecordedRequest> asked = f.requests("GET", "/api/calls/by-caller");
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].query, "caller_number=0917&limit=10&agent_id=agent-1");
    QCOMPARE(asked[1].query, "caller_number=0917&limit=10&agent_id=agent-9");
}

// After signOut there is no agent, and the query drops agent_id entirely instead of sending it
// empty.
void TestCallEngineCommands::fetchCallerHistoryWithoutAgent() {
    EngineFixture f;
    QVERIFY(f.start());
    QCoro::waitFor(f.engine().signOut());

    QCoro::waitFor(f.engine().fetchCallerHistory(u"0917"_s));
    const QList<RecordedRequest> asked = f.requests("GET", "/api/calls/by-caller");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].query, "caller_number=0917&limit=10");
}

// Runs the tests under a QCoreApplication with no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCallEngineCommands)
#include "tst_call_engine_commands.moc"
