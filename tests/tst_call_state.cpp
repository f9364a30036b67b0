/*
 * Tests the CallState value type: its default state, and copyWith applying a CallStateChange.
 * Fields left unset in the change keep their old values, given values replace them, and each clear
 * flag overrides any given value for the fields it covers. everythingSet gives every field a
 * non-default value, so any field copyWith drops or resets shows up as a difference. isIdentified
 * is checked both on directly built states and on states produced by copyWith.
 */
#include "providers/call_state.h"

#include <QTest>

using namespace std::chrono_literals;
using telvane::CallState;
using telvane::CallStateChange;
using telvane::CallSummary;

// Registration lets CallStateChange serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(CallStateChange)

namespace {

CallState everythingSet() {
    return CallState{.isConnected = true,
                     .isRinging = true,
                     .isInCall = true,
                     .isMuted = true,
                     .isAway = true,
                     .callerNumber = QStringLiteral("+15550100"),
                     .callId = QStringLiteral("c1"),
                     .callDuration = 42s,
                     .error = QStringLiteral("Call failed: busy"),
                     .serverRunning = true,
                     .isOutboundCall = true,
                     .agentId = QStringLiteral("a1"),
                     .agentName = QStringLiteral("Ann"),
                     .gatewayId = QStringLiteral("g1"),
                     .gatewayPhone = QStringLiteral("+15550199"),
                     .lastCallSummary = CallSummary{QStringLiteral("c0"), QStringLiteral("2"), 7s}};
}

// Returns nullopt when there is no summary, so comparisons never dereference an empty optional.
std::optional<QString> summaryCallId(const CallState &state) {
    if (!state.lastCallSummary)
        return std::nullopt;
    return state.lastCallSummary->callId;
}

} // namespace

class TestCallState : public QObject {
    Q_OBJECT
private slots:
    void initialSnapshot();
    void omittedArgumentsKeepEveryField();
    void givenValuesReplaceEveryField();
    void clearFlags_data();
    void clearFlags();
    void agentCannotBeEmptiedByOmission();
    void isIdentified_data();
    void isIdentified();
};

void TestCallState::initialSnapshot() {
    const CallState s;
    // A default state has every flag false, a zero duration and every optional field empty.
    QVERIFY(!s.isConnected && !s.isRinging && !s.isInCall && !s.isMuted && !s.isAway);
    QVERIFY(!s.serverRunning && !s.isOutboundCall);
    QCOMPARE(s.callDuration, 0s);
    QVERIFY(!s.callerNumber && !s.callId && !s.error && !s.agentId && !s.agentName);
    QVERIFY(!s.gatewayId && !s.gatewayPhone && !s.lastCallSummary);
}

void TestCallState::omittedArgumentsKeepEveryField() {
    const CallState old = everythingSet();
    // An empty change keeps every field, the summary's inner values included.
    const CallState s = old.copyWith({});
    QVERIFY(s.isConnected && s.isRinging && s.isInCall && s.isMuted && s.isAway);
    QVERIFY(s.serverRunning && s.isOutboundCall);
    QCOMPARE(s.callerNumber, old.callerNumber);
    QCOMPARE(s.callId, old.callId);
    QCOMPARE(s.callDuration, 42s);
    QCOMPARE(s.error, old.error);
    QCOMPARE(s.agentId, old.agentId);
    QCOMPARE(s.agentName, old.agentName);
    QCOMPARE(s.gatewayId, old.gatewayId);
    QCOMPARE(s.gatewayPhone, old.gatewayPhone);
    QCOMPARE(summaryCallId(s), QStringLiteral("c0"));
    QCOMPARE(s.lastCallSummary->callerNumber, QStringLiteral("2"));
    QCOMPARE(s.lastCallSummary->duration, 7s);
}

void TestCallState::givenValuesReplaceEveryField() {
    // Giving false or zero still replaces true or 42s, so copyWith must tell a given value from an
    // omitted one for flags and durations too.
    const CallState s = everythingSet().copyWith({
        .isConnected = false,
        .isRinging = false,
        .isInCall = false,
        .isMuted = false,
        .isAway = false,
        .callerNumber = QStringLiteral("3"),
        .callId = QStringLiteral("c2"),
        .callDuration = 0s,
        .error = QStringLiteral("e"),
        .serverRunning = false,
        .isOutboundCall = false,
        .agentId = QStringLiteral("a2"),
        .agentName = QStringLiteral("Bo"),
        .gatewayId = QStringLiteral("g2"),
        .gatewayPhone = QStringLiteral("4"),
        .lastCallSummary = CallSummary{QStringLiteral("c1"), QStringLiteral("3"), 9s},
    });
    QVERIFY(!s.isConnected && !s.isRinging && !s.isInCall && !s.isMuted && !s.isAway);
    QVERIFY(!s.serverRunning && !s.isOutboundCall);
    QCOMPARE(s.callerNumber, QStringLiteral("3"));
    QCOMPARE(s.callId, QStringLiteral("c2"));
    QCOMPARE(s.callDuration, 0s);
    QCOMPARE(s.error, QStringLiteral("e"));
    QCOMPARE(s.agentId, QStringLiteral("a2"));
    QCOMPARE(s.agentName, QStringLiteral("Bo"));
    QCOMPARE(s.gatewayId, QStringLiteral("g2"));
    QCOMPARE(s.gatewayPhone, QStringLiteral("4"));
    QCOMPARE(summaryCallId(s), QStringLiteral("c1"));
    QCOMPARE(s.lastCallSummary->duration, 9s);
}

// Each row gives a change applied to everythingSet and the six text fields expected afterwards.
// none means the field must end up empty.
void TestCallState::clearFlags_data() {
    using Text = std::optional<QString>;
    QTest::addColumn<CallStateChange>("change");
    QTest::addColumn<Text>("callerNumber");
    QTest::addColumn<Text>("callId");
    QTest::addColumn<Text>("error");
    QTest::addColumn<Text>("gatewayId");
    QTest::addColumn<Text>("gatewayPhone");
    QTest::addColumn<Text>("summaryCallId");

    const Text caller = QStringLiteral("+15550100");
    const Text id = QStringLiteral("c1");
    const Text error = QStringLiteral("Call failed: busy");
    const Text gateway = QStringLiteral("g1");
    const Text gatewayPhone = QStringLiteral("+15550199");
    const Text summary = QStringLiteral("c0");
    const Text none;
    const QString given = QStringLiteral("given");

    // A clear flag wins over a value given for the same field.
    QTest::newRow("clearCaller beats a given caller")
        << CallStateChange{.callerNumber = given, .clearCaller = true} << none << id << error
        << gateway << gatewayPhone << summary;
    QTest::newRow("clearCallId beats a given id")
        << CallStateChange{.callId = given, .clearCallId = true} << caller << none << error
        << gateway << gatewayPhone << summary;
    QTest::newRow("clearError beats a given error")
        << CallStateChange{.error = given, .clearError = true} << caller << id << none << gateway
        << gatewayPhone << summary;
    // clearGateway clears both the gateway id and phone, whatever is given.
    QTest::newRow("clearGateway clears both, whatever is given")
        << CallStateChange{.gatewayPhone = given, .clearGateway = true} << caller << id << error
        << none << none << summary;
    QTest::newRow("clearGateway with both given")
        << CallStateChange{.gatewayId = given, .gatewayPhone = given, .clearGateway = true}
        << caller << id << error << none << none << summary;
    QTest::newRow("clearLastCallSummary beats a given summary")
        << CallStateChange{.lastCallSummary = CallSummary{given, given, 1s},
                           .clearLastCallSummary = true}
        << caller << id << error << gateway << gatewayPhone << none;
    QTest::newRow("every flag at once") << CallStateChange{.clearCaller = true,
                                                           .clearCallId = true,
                                                           .clearError = true,
                                                           .clearGateway = true,
                                                           .clearLastCallSummary = true}
                                        << none << none << none << none << none << none;
    // Setting only the gateway phone leaves the gateway id untouched.
    QTest::newRow("a gateway phone alone keeps the gateway id")
        << CallStateChange{.gatewayPhone = given} << caller << id << error << gateway << Text(given)
        << summary;
}

void TestCallState::clearFlags() {
    QFETCH(CallStateChange, change);
    QFETCH(std::optional<QString>, callerNumber);
    QFETCH(std::optional<QString>, callId);
    QFETCH(std::optional<QString>, error);
    QFETCH(std::optional<QString>, gatewayId);
    QFETCH(std::optional<QString>, gatewayPhone);
    QFETCH(std::optional<QString>, summaryCallId);

    const CallState s = everythingSet().copyWith(change);
    QCOMPARE(s.callerNumber, callerNumber);
    QCOMPARE(s.callId, callId);
    QCOMPARE(s.error, error);
    QCOMPARE(s.gatewayId, gatewayId);
    QCOMPARE(s.gatewayPhone, gatewayPhone);
    // The helper is qualified because the fetched variable of the same name hides it.
    QCOMPARE(::summaryCallId(s), summaryCallId);
    // The flags touch nothing else.
    QVERIFY(s.isInCall && s.isMuted);
    QCOMPARE(s.agentId, QStringLiteral("a1"));
}

void TestCallState::agentCannotBeEmptiedByOmission() {
    // nullopt means omitted, so the agent id cannot be cleared this way, and the name is
    // untouched.
    const CallState s = everythingSet().copyWith({.agentId = std::nullopt});
    QCOMPARE(s.agentId, QStringLiteral("a1"));
    QCOMPARE(s.agentName, QStringLiteral("Ann"));

    // An empty text is a value and does replace the id.
    QCOMPARE(everythingSet().copyWith({.agentId = QString()}).agentId, QString());
}

// Rows cover a missing id, an empty one, a normal id and a single space.
void TestCallState::isIdentified_data() {
    QTest::addColumn<std::optional<QString>>("agentId");
    QTest::addColumn<bool>("identified");

    // Only a missing or empty id counts as unidentified; a blank space still identifies.
    QTest::newRow("none") << std::optional<QString>() << false;
    QTest::newRow("empty") << std::optional<QString>(QString()) << false;
    QTest::newRow("id") << std::optional<QString>(QStringLiteral("a1")) << true;
    QTest::newRow("blank is still an id") << std::optional<QString>(QStringLiteral(" ")) << true;
}

void TestCallState::isIdentified() {
    QFETCH(std::optional<QString>, agentId);
    QFETCH(bool, identified);
    // Checked both on a directly built state and on one produced by copyWith from a default state.
    QCOMPARE(CallState{.agentId = agentId}.isIdentified(), identified);
    QCOMPARE(CallState().copyWith({.agentId = agentId}).isIdentified(), identified);
}

QTEST_GUILESS_MAIN(TestCallState)
#include "tst_call_state.moc"
