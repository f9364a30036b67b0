/*
 * Drives the gateway simulator from the desktop's side. FakeDesktop is a local WebSocket server
 * that records every text frame, ManualClock makes call durations exact, and SimulatorConsole
 * issues the phone-side commands. Frames are compared as JSON text after withCallIdsNamed replaces
 * the random call ids with stable aliases. Further tests cover the scenario parser and
 * ScenarioPlayer, pairing payload parsing, and registration against FakeBackend. The last test
 * runs the built program as a child process and checks its exit code, standard error and the
 * frames the desktop received.
 */
#include "clock.h"
#include "fake_backend.h"
#include "gateway_simulator.h"
#include "pairing.h"
#include "scenario.h"
#include "simulator_console.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

using namespace telvane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using telvane::test::FakeBackend;
using telvane::test::FakeResponse;

namespace {

// Time moves only when advance is called, so a call's duration equals the seconds advanced. For
// example, "clock: 42" followed by a hangup yields duration 42.
class ManualClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }
    void advance(int seconds) { m_now = m_now.addSecs(seconds); }

private:
    // A fixed UTC start keeps results independent of the host's clock and time zone.
    QDateTime m_now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
};

// The desktop's end of the link: serves one phone on a port the OS picks and keeps every frame.
class FakeDesktop : public QObject {
public:
    FakeDesktop()
        : m_server(u"desktop"_s, QWebSocketServer::NonSecureMode) {
        // No port is given, so the OS picks one, and url() reads it back with serverPort.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            // Only one phone is kept at a time: a new connection replaces and deletes the previous
            // socket. frames accumulates across connections, which is why a reconnect adds to the
            // count instead of starting over.
            m_phone.reset(m_server.nextPendingConnection());
            connect(m_phone.get(), &QWebSocket::textMessageReceived, this,
                    [this](const QString &text) { frames << text; });
        });
    }

    QUrl url() const { return QUrl(u"ws://127.0.0.1:"_s + QString::number(m_server.serverPort())); }
    QWebSocket *phone() const { return m_phone.get(); }
    // Requires a connected phone, because m_phone is null until the first connection arrives.
    void send(const QString &text) { m_phone->sendTextMessage(text); }

    QStringList frames;

private:
    QWebSocketServer m_server;
    std::unique_ptr<QWebSocket> m_phone;
};

// Call ids are fresh UUIDs: name them c1, c2 ... in order of appearance so frames can be
// compared as text while still showing which frames belong to the same call.
QStringList withCallIdsNamed(const QStringList &frames) {
    // The first time an id is seen, its alias number is the map size plus one, so distinct ids
    // become c1, c2 and so on. A null or missing call_id is left as it is. ordered_json keeps key
    // order, and dump writes compact text, so the result matches the expected literals character
    // for character.
    QHash<std::string, std::string> names;
    QStringList result;
    for (const QString &frame : frames) {
        auto json = nlohmann::ordered_json::parse(frame.toStdString());
        auto id = json.find("call_id");
        if (id != json.end() && id->is_string()) {
            const std::string original = id->get<std::string>();
            if (!names.contains(original))
                names.insert(original, "c" + std::to_string(names.size() + 1));
            *id = names.value(original);
        }
        result << QString::fromStdString(json.dump());
    }
    return result;
}

// Filled in by runRegistration. done is set on success and on PairingError alike, so a test can
// poll it either way.
struct RegistrationOutcome {
    bool done = false;
    QString gatewayId;
    QString error;
};

// Nobody awaits this coroutine; the test polls outcome->done while the event loop runs, so outcome
// must outlive it. Only PairingError is caught, and its message goes to error. The fixed phone
// number reappears in the request body checked by registersWithTheBackend.
QCoro::Task<> runRegistration(QNetworkAccessManager *network, PairingPayload payload,
                              RegistrationOutcome *outcome) {
    try {
        outcome->gatewayId = co_await registerGateway(*network, payload, u"+15550100"_s);
    } catch (const PairingError &error) {
        outcome->error = QString::fromUtf8(error.what());
    }
    outcome->done = true;
}

// Only apiUrl varies between tests. The agent id and secret are the values the registration body
// is expected to carry.
PairingPayload payloadFor(const QString &apiUrl) {
    return {.apiUrl = QUrl(apiUrl),
            .agentId = u"agent-1"_s,
            .pairingSecret = u"s3cret"_s,
            .desktopUrl = QUrl(u"ws://127.0.0.1:8765"_s)};
}

} // namespace

class TestGatewaySim : public QObject {
    Q_OBJECT
private slots:
    void helloOnConnect_data();
    void helloOnConnect();
    void obeysTheDesktopAsAPhone_data();
    void obeysTheDesktopAsAPhone();
    void notesWhatSendsNothing();
    void consoleRepliesToBadLines_data();
    void consoleRepliesToBadLines();
    void linkEndsAreReported();
    void parsesScenarios_data();
    void parsesScenarios();
    void scenarioWaitsForTheDesktop();
    void shippedDemoParses();
    void readsPairingPayloads_data();
    void readsPairingPayloads();
    void registersWithTheBackend_data();
    void registersWithTheBackend();
    void programExitsWithStatus_data();
    void programExitsWithStatus();
};

void TestGatewaySim::helloOnConnect_data() {
    QTest::addColumn<std::optional<QString>>("gatewayId");
    QTest::addColumn<QString>("hello");
    QTest::newRow("known gateway")
        << std::optional(u"gw-7"_s) << u"{\"type\":\"hello\",\"gateway_id\":\"gw-7\"}"_s;
    // An empty optional must produce a hello whose gateway_id is JSON null, not a missing key.
    QTest::newRow("unknown gateway")
        << std::optional<QString>() << u"{\"type\":\"hello\",\"gateway_id\":null}"_s;
}

void TestGatewaySim::helloOnConnect() {
    QFETCH(std::optional<QString>, gatewayId);
    QFETCH(QString, hello);
    FakeDesktop desktop;
    GatewaySimulator simulator({.gatewayId = gatewayId});
    QSignalSpy up(&simulator, &GatewaySimulator::linkUp);
    simulator.connectTo(desktop.url());
    // linkUp fires on the simulator's side, and the hello may still be in flight. That is why the
    // frame check polls instead of comparing at once.
    QVERIFY(up.wait());
    QTRY_COMPARE(desktop.frames, QStringList{hello});
}

// Each step is "phone: <console command>", "desktop: <frame>" (waits until it is obeyed),
// "clock: <seconds>" or "frames: <count>" (waits until that many frames have arrived).
void TestGatewaySim::obeysTheDesktopAsAPhone_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    // With a delay of 0, a dialled call is answered at once. 60000 keeps a call-out ringing, so a
    // hangup or failure can arrive before the automatic answer.
    QTest::addColumn<int>("answerDelayMs");

    const QString answer = uR"(desktop: {"type":"command","action":"answer"})"_s;
    const QString hangup = uR"(desktop: {"type":"command","action":"hangup"})"_s;
    const QString ringing =
        uR"({"type":"ringing","caller":"555","call_id":"c1","gateway_id":"gw-7"})"_s;
    const QString answered = uR"({"type":"answered","call_id":"c1"})"_s;
    // Rows use "phone: hello" as a marker. Frames are compared in order, so a hello directly after
    // an ignored command proves that the command sent nothing.
    const QString hello = uR"({"type":"hello","gateway_id":"gw-7"})"_s;

    QTest::newRow("desktop answers an incoming call")
        << QStringList{u"phone: ring 555"_s, answer} << QStringList{ringing, answered} << 0;
    QTest::newRow("desktop rejects an incoming call")
        << QStringList{u"phone: ring 555"_s, uR"(desktop: {"type":"command","action":"reject"})"_s}
        << QStringList{ringing, uR"({"type":"call_ended","call_id":"c1","duration":0})"_s} << 0;
    QTest::newRow("desktop hangs up after 42 s of talk")
        << QStringList{u"phone: ring 555"_s, answer, u"clock: 42"_s, hangup}
        << QStringList{ringing, answered,
                       uR"({"type":"call_ended","call_id":"c1","duration":42})"_s}
        << 0;
    QTest::newRow("phone answers and ends after 7 s")
        << QStringList{u"phone: ring 555"_s, u"phone: answer"_s, u"clock: 7"_s, u"phone: end"_s}
        << QStringList{ringing, answered, uR"({"type":"call_ended","call_id":"c1","duration":7})"_s}
        << 0;
    QTest::newRow("caller gives up before an answer")
        << QStringList{u"phone: ring 555"_s, u"clock: 9"_s, u"phone: end"_s}
        << QStringList{ringing, uR"({"type":"call_ended","call_id":"c1","duration":0})"_s} << 0;
    QTest::newRow("second caller missed during a call")
        << QStringList{u"phone: ring 555"_s, answer, u"phone: busy 666"_s}
        << QStringList{ringing, answered,
                       uR"({"type":"missed_while_busy","caller":"666","call_id":"c2","gateway_id":"gw-7"})"_s}
        << 0;
    // "frames: 2" waits for ringing and answered before the clock moves, so the 5 seconds count
    // from the answer and the duration is 5.
    QTest::newRow("a dialled number rings, then answers")
        << QStringList{uR"(desktop: {"type":"command","action":"dial","phone_number":"0917"})"_s,
                       u"frames: 2"_s, u"clock: 5"_s, hangup}
        << QStringList{uR"({"type":"ringing","caller":"0917","call_id":"c1","gateway_id":"gw-7"})"_s,
                       answered, uR"({"type":"call_ended","call_id":"c1","duration":5})"_s}
        << 0;
    // failingNumbers maps this number to a reason, which is sent verbatim in dial_failed after the
    // ringing frame.
    QTest::newRow("a dialled number configured to fail")
        << QStringList{uR"(desktop: {"type":"command","action":"dial","phone_number":"+15550001"})"_s}
        << QStringList{uR"({"type":"ringing","caller":"+15550001","call_id":"c1","gateway_id":"gw-7"})"_s,
                       uR"({"type":"dial_failed","call_id":"c1","reason":"busy: line engaged"})"_s}
        << 0;
    QTest::newRow("desktop cancels a call-out while it rings")
        << QStringList{uR"(desktop: {"type":"command","action":"dial","phone_number":"0917"})"_s,
                       hangup}
        << QStringList{uR"({"type":"ringing","caller":"0917","call_id":"c1","gateway_id":"gw-7"})"_s,
                       uR"({"type":"call_ended","call_id":"c1","duration":0})"_s}
        << 60000;
    QTest::newRow("phone fails a ringing call-out")
        << QStringList{uR"(desktop: {"type":"command","action":"dial","phone_number":"0917"})"_s,
                       u"phone: fail no_answer"_s}
        << QStringList{uR"({"type":"ringing","caller":"0917","call_id":"c1","gateway_id":"gw-7"})"_s,
                       uR"({"type":"dial_failed","call_id":"c1","reason":"no_answer"})"_s}
        << 60000;
    // call_id is null because the dial fails before any call is created.
    QTest::newRow("dial without a number fails at once")
        << QStringList{uR"(desktop: {"type":"command","action":"dial"})"_s}
        << QStringList{uR"({"type":"dial_failed","call_id":null,"reason":"platform_error: no number to dial"})"_s}
        << 0;
    QTest::newRow("dial during a live call fails")
        << QStringList{u"phone: ring 555"_s, answer,
                       uR"(desktop: {"type":"command","action":"dial","phone_number":"0917"})"_s}
        << QStringList{ringing, answered,
                       uR"({"type":"dial_failed","call_id":null,"reason":"platform_error: another call is live"})"_s}
        << 0;
    QTest::newRow("answer with nothing ringing sends nothing")
        << QStringList{answer, u"phone: hello"_s} << QStringList{hello} << 0;
    QTest::newRow("reject of a connected call is ignored")
        << QStringList{u"phone: ring 555"_s, answer,
                       uR"(desktop: {"type":"command","action":"reject"})"_s, u"phone: hello"_s}
        << QStringList{ringing, answered, hello} << 0;
    QTest::newRow("a second ring while a call is live is refused")
        << QStringList{u"phone: ring 555"_s, u"phone: ring 666"_s, u"phone: hello"_s}
        << QStringList{ringing, hello} << 0;
}

void TestGatewaySim::obeysTheDesktopAsAPhone() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(int, answerDelayMs);

    FakeDesktop desktop;
    ManualClock clock;
    GatewaySimulator simulator({.gatewayId = u"gw-7"_s,
                                .answerDelay = std::chrono::milliseconds(answerDelayMs),
                                .failingNumbers = {{u"+15550001"_s, u"busy: line engaged"_s}}},
                               clock);
    SimulatorConsole console(simulator);
    QSignalSpy obeyed(&simulator, &GatewaySimulator::commandReceived);
    simulator.connectTo(desktop.url());
    // Waits for the hello and then discards it, so the expected lists begin with the first call
    // frame.
    QTRY_COMPARE(desktop.frames.size(), 1);
    desktop.frames.clear();

    for (const QString &step : steps) {
        // kind is the text before the first ": ". section with only a start field keeps everything
        // after it, so a value that itself contains ": " stays whole.
        const QString kind = step.section(u": "_s, 0, 0);
        const QString value = step.section(u": "_s, 1);
        if (kind == u"phone") {
            // A console command that is accepted returns an empty reply. Any text back means the
            // line was rejected.
            QVERIFY(console.execute(value).reply.isEmpty());
        } else if (kind == u"desktop") {
            const qsizetype before = obeyed.size();
            desktop.send(value);
            // commandReceived counts decoded commands. Waiting for one more means a later clock
            // step cannot run before the simulator has acted on this frame.
            QTRY_COMPARE(obeyed.size(), before + 1);
        } else if (kind == u"clock") {
            // Advancing the clock waits for nothing. Durations only depend on it when the call
            // starts or ends.
            clock.advance(value.toInt());
        } else {
            // Any other kind is a "frames" step: block until that many frames have arrived.
            QTRY_COMPARE(desktop.frames.size(), value.toInt());
        }
    }
    // Frames arrive asynchronously, so the count is awaited before the text comparison.
    QTRY_COMPARE(desktop.frames.size(), expected.size());
    QCOMPARE(withCallIdsNamed(desktop.frames), expected);
}

void TestGatewaySim::notesWhatSendsNothing() {
    FakeDesktop desktop;
    GatewaySimulator simulator({.gatewayId = u"gw-7"_s});
    QStringList lines;
    // Collects the simulator's log lines. The assertions below rely on "<-" for received frames,
    // "->" for sent frames, "**" for notes and "!!" for problems.
    connect(&simulator, &GatewaySimulator::line, this, [&lines](const QString &l) { lines << l; });
    QSignalSpy obeyed(&simulator, &GatewaySimulator::commandReceived);
    simulator.connectTo(desktop.url());
    QTRY_COMPARE(desktop.frames.size(), 1);

    desktop.send(uR"({"type":"command","action":"mute","muted":true})"_s);
    QTRY_COMPARE(obeyed.size(), 1);
    QVERIFY(lines.contains(u"** microphone muted"_s));

    // A bad frame is reported and the link carries on.
    desktop.send(uR"({"type":"Ringing"})"_s);
    desktop.send(uR"({"type":"command","action":"mute","muted":false})"_s);
    // The undecodable frame is not counted as a command, so the second mute brings the count to 2.
    // This shows the link still works after the bad frame.
    QTRY_COMPARE(obeyed.size(), 2);
    QVERIFY(lines.contains(u"!! undecodable frame: Unknown WsMessage type: Ringing"_s));
    QVERIFY(lines.contains(u"** microphone unmuted"_s));
    QVERIFY(lines.contains(uR"(<- {"type":"Ringing"})"_s));
    QVERIFY(lines.contains(uR"(-> {"type":"hello","gateway_id":"gw-7"})"_s));
    // Neither mute nor the bad frame sends anything, so only the hello is there.
    QCOMPARE(desktop.frames.size(), 1);
}

void TestGatewaySim::consoleRepliesToBadLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("replyStart");
    QTest::addColumn<bool>("quit");
    // An empty expected start means the reply must be empty, which the isEmpty comparison
    // enforces.
    QTest::newRow("blank") << u"   "_s << QString() << false;
    QTest::newRow("number missing") << u"ring"_s << u"Usage: ring NUMBER"_s << false;
    QTest::newRow("stray argument") << u"answer now"_s << u"Usage: answer"_s << false;
    QTest::newRow("unknown") << u"rign 555"_s
                             << u"Unknown command \"rign\"; type help for the list"_s << false;
    QTest::newRow("help") << u"help"_s << u"Commands:\n  ring NUMBER"_s << false;
    // Surrounding spaces are ignored, so " quit " asks to quit with no reply.
    QTest::newRow("quit") << u" quit "_s << QString() << true;
}

void TestGatewaySim::consoleRepliesToBadLines() {
    QFETCH(QString, line);
    QFETCH(QString, replyStart);
    QFETCH(bool, quit);
    GatewaySimulator simulator({});
    QSignalSpy lines(&simulator, &GatewaySimulator::line);
    SimulatorConsole console(simulator);
    const SimulatorConsole::Result result = console.execute(line);
    QVERIFY2(result.reply.startsWith(replyStart), qPrintable(result.reply));
    QCOMPARE(result.reply.isEmpty(), replyStart.isEmpty());
    QCOMPARE(result.quit, quit);
    // Console replies are returned to the caller and never emitted as simulator lines.
    QCOMPARE(lines.size(), 0);
}

void TestGatewaySim::linkEndsAreReported() {
    // A port nobody listens on.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QUrl deadUrl(u"ws://127.0.0.1:"_s + QString::number(probe.serverPort()));
    // Closing the probe frees the port it got, so a connection to that port is refused.
    probe.close();
    GatewaySimulator unreachable({});
    QSignalSpy failed(&unreachable, &GatewaySimulator::connectFailed);
    unreachable.connectTo(deadUrl);
    QVERIFY(failed.wait());
    // The simulator reports a failed connect exactly once and does not retry.
    QCOMPARE(failed.size(), 1);

    FakeDesktop desktop;
    GatewaySimulator simulator({.gatewayId = u"gw-7"_s});
    QSignalSpy up(&simulator, &GatewaySimulator::linkUp);
    QSignalSpy lost(&simulator, &GatewaySimulator::linkLost);
    simulator.connectTo(desktop.url());
    QTRY_COMPARE(desktop.frames.size(), 1);
    QCOMPARE(up.size(), 1);

    // A drop is the user's doing: the desktop sees the link go, the simulator reports no loss,
    // and connect brings it back with a fresh hello.
    QSignalSpy desktopSawDrop(desktop.phone(), &QWebSocket::disconnected);
    simulator.drop();
    QVERIFY(desktopSawDrop.wait());
    // reconnect takes no URL, so it reuses the one from connectTo. Its hello is the second frame
    // in the accumulated list.
    simulator.reconnect();
    QTRY_COMPARE(desktop.frames.size(), 2);
    QCOMPARE(desktop.frames.last(), uR"({"type":"hello","gateway_id":"gw-7"})"_s);
    QCOMPARE(lost.size(), 0);

    // A close from the desktop side counts as a loss, unlike drop.
    desktop.phone()->close();
    QVERIFY(lost.wait());
    QCOMPARE(lost.size(), 1);
}

void TestGatewaySim::parsesScenarios_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("events"); // "<delay ms> <command> @<line>"
    QTest::addColumn<QString>("error");

    QTest::newRow("events, comments and blank lines")
        << u"# demo\n\n+2.0 ring +15551234567   # first caller\n+0 wait answer\n  +6.25  end\n"_s
        << QStringList{u"2000 ring +15551234567 @3"_s, u"0 wait answer @4"_s, u"6250 end @5"_s}
        << QString();
    QTest::newRow("reason with spaces kept whole")
        << u"+1 fail busy: line engaged"_s << QStringList{u"1000 fail busy: line engaged @1"_s}
        << QString();
    QTest::newRow("only comments") << u"# nothing\n"_s << QStringList{} << QString();
    // The leading newline puts the bad line at number 2 in the error.
    QTest::newRow("missing plus") << u"\n2 ring 555"_s << QStringList{}
                                  << u"line 2: expected \"+SECONDS COMMAND\""_s;
    QTest::newRow("missing command")
        << u"+2"_s << QStringList{} << u"line 1: expected \"+SECONDS COMMAND\""_s;
    QTest::newRow("bad delay") << u"+2s ring 555"_s << QStringList{}
                               << u"line 1: \"+2s\" is not a delay in seconds"_s;
    QTest::newRow("negative delay")
        << u"+-1 ring 555"_s << QStringList{} << u"line 1: \"+-1\" is not a delay in seconds"_s;
    QTest::newRow("unknown command")
        << u"+1 ring 555\n+1 rign 555"_s << QStringList{} << u"line 2: unknown command \"rign\""_s;
    QTest::newRow("wait for something the desktop never sends")
        << u"+0 wait ringing"_s << QStringList{}
        << u"line 1: wait takes one of answer, reject, hangup, mute, dial"_s;
}

void TestGatewaySim::parsesScenarios() {
    QFETCH(QString, text);
    QFETCH(QStringList, events);
    QFETCH(QString, error);
    try {
        QStringList parsed;
        // delay.count() is in milliseconds, as the rows above show.
        for (const ScenarioEvent &event : parseScenario(text))
            parsed << QString::number(event.delay.count()) + u' ' + event.command + u" @"_s +
                          QString::number(event.lineNumber);
        // Reached only when parsing succeeded, so a row that expects an error fails here.
        QVERIFY2(error.isEmpty(), "parsed although it should fail");
        QCOMPARE(parsed, events);
    } catch (const ScenarioError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestGatewaySim::scenarioWaitsForTheDesktop() {
    FakeDesktop desktop;
    GatewaySimulator simulator({.gatewayId = u"gw-7"_s});
    SimulatorConsole console(simulator);
    // Rings, blocks until the desktop sends answer, ends 10 ms later and then asks to quit.
    ScenarioPlayer player(parseScenario(u"+0 ring 555\n+0 wait answer\n+0.01 end\n+0 quit"_s),
                          simulator, console);
    QSignalSpy quit(&player, &ScenarioPlayer::quitRequested);
    // The player starts on linkUp, so the ring cannot be sent before the hello.
    connect(&simulator, &GatewaySimulator::linkUp, &player, &ScenarioPlayer::start);
    simulator.connectTo(desktop.url());

    // Expects the hello and the ringing frame. The player is now blocked on "wait answer".
    QTRY_COMPARE(desktop.frames.size(), 2);
    QCOMPARE(quit.size(), 0); // still waiting for the answer
    desktop.send(uR"({"type":"command","action":"answer"})"_s);
    QVERIFY(quit.wait());
    QTRY_COMPARE(desktop.frames.size(), 4);
    // No ManualClock is used here, so the 10 ms of real talk shows as duration 0.
    QCOMPARE(
        withCallIdsNamed(desktop.frames),
        (QStringList{uR"({"type":"hello","gateway_id":"gw-7"})"_s,
                     uR"({"type":"ringing","caller":"555","call_id":"c1","gateway_id":"gw-7"})"_s,
                     uR"({"type":"answered","call_id":"c1"})"_s,
                     uR"({"type":"call_ended","call_id":"c1","duration":0})"_s}));
}

void TestGatewaySim::shippedDemoParses() {
    // QFINDTESTDATA resolves the path relative to the test's source directory.
    QFile demo(QFINDTESTDATA("../tools/gateway-sim/demo.scenario"));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    const std::vector<ScenarioEvent> events = parseScenario(QString::fromUtf8(demo.readAll()));
    // The shipped demo must wait for a dial exactly once and end with quit, so a played demo stops
    // by itself.
    QVERIFY(std::ranges::count(events, u"wait dial"_s, &ScenarioEvent::command) == 1);
    QCOMPARE(events.back().command, u"quit"_s);
}

void TestGatewaySim::readsPairingPayloads_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("desktopUrl");
    QTest::addColumn<QString>("error");

    // desktop_ip and ws_port combine into the desktop URL. The rows below accept the port as a
    // string or as a number.
    const QByteArray good =
        R"({"api_url":"http://192.0.2.10:3000","agent_id":"agent-1",)"
        R"("pairing_secret":"s3cret","desktop_ip":"192.0.2.10","ws_port":"8765"})";
    QTest::newRow("as the desktop writes it") << good << u"ws://192.0.2.10:8765"_s << QString();
    QTest::newRow("port as a number")
        << QByteArray(good).replace(R"("8765")", "9001") << u"ws://192.0.2.10:9001"_s << QString();
    // Both an empty port and one above 65535 are rejected with the same message.
    QTest::newRow("empty port") << QByteArray(good).replace(R"("8765")", R"("")") << QString()
                                << u"pairing payload: \"ws_port\" is not a port number"_s;
    QTest::newRow("port out of range")
        << QByteArray(good).replace(R"("8765")", R"("70000")") << QString()
        << u"pairing payload: \"ws_port\" is not a port number"_s;
    QTest::newRow("null secret")
        << QByteArray(good).replace(R"("s3cret")", "null") << QString()
        << u"pairing payload: \"pairing_secret\" is missing or not a text"_s;
    // The key is removed together with its trailing comma, so the text stays valid JSON and only
    // the missing field is tested.
    QTest::newRow("no agent") << QByteArray(good).replace(R"("agent_id":"agent-1",)", "")
                              << QString()
                              << u"pairing payload: \"agent_id\" is missing or not a text"_s;
    QTest::newRow("not JSON") << QByteArray("agent-1") << QString()
                              << u"pairing payload is not a JSON object"_s;
}

void TestGatewaySim::readsPairingPayloads() {
    QFETCH(QByteArray, json);
    QFETCH(QString, desktopUrl);
    QFETCH(QString, error);
    try {
        const PairingPayload payload = parsePairingPayload(json);
        QVERIFY2(error.isEmpty(), "parsed although it should fail");
        QCOMPARE(payload.desktopUrl.toString(), desktopUrl);
        QCOMPARE(payload.apiUrl.toString(), u"http://192.0.2.10:3000"_s);
        QCOMPARE(payload.agentId, u"agent-1"_s);
        QCOMPARE(payload.pairingSecret, u"s3cret"_s);
    } catch (const PairingError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestGatewaySim::registersWithTheBackend_data() {
    QTest::addColumn<QString>("apiPath");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("gatewayId");
    QTest::addColumn<QString>("error");

    // apiPath is appended to the backend's base URL. The register path must be joined on without a
    // doubled slash.
    QTest::newRow("registered") << QString() << 200 << QByteArray(R"({"gateway_id":"gw-9"})")
                                << u"gw-9"_s << QString();
    QTest::newRow("api under a path with a trailing slash")
        << u"/telvane/"_s << 200 << QByteArray(R"({"gateway_id":"gw-9"})") << u"gw-9"_s
        << QString();
    // A refusal quotes both the HTTP status and the answer's error text.
    QTest::newRow("wrong secret") << QString() << 401
                                  << QByteArray(R"({"error":"Invalid pairing secret"})")
                                  << QString()
                                  << u"registration refused (HTTP 401): Invalid pairing secret"_s;
    QTest::newRow("answer without an id") << QString() << 200 << QByteArray("{}") << QString()
                                          << u"registration answer has no \"gateway_id\""_s;
}

void TestGatewaySim::registersWithTheBackend() {
    QFETCH(QString, apiPath);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, gatewayId);
    QFETCH(QString, error);

    FakeBackend backend;
    // A trailing slash is chopped before "/api/gateways/register" is appended. "/telvane/" gives
    // "/telvane/api/gateways/register", and an empty path gives "/api/gateways/register".
    const QByteArray path =
        apiPath.chopped(apiPath.endsWith(u'/') ? 1 : 0).toUtf8() + "/api/gateways/register";
    backend.setRoute("POST", path, FakeResponse::answer(status, answer));
    QNetworkAccessManager network;
    RegistrationOutcome outcome;
    // The task runs without being awaited. QTRY_VERIFY spins the event loop, which lets the
    // coroutine complete.
    runRegistration(&network, payloadFor(backend.baseUrl() + apiPath), &outcome);
    QTRY_VERIFY(outcome.done);

    QCOMPARE(outcome.gatewayId, gatewayId);
    QCOMPARE(outcome.error, error);
    // Exactly one request is made, even when registration fails.
    QCOMPARE(backend.requests().size(), 1);
    const auto &request = backend.requests().first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.path, path);
    QCOMPARE(request.header("content-type"), "application/json");
    // The body is compared as text, so its key order is part of the contract.
    QCOMPARE(request.body,
             R"({"agent_id":"agent-1","pairing_secret":"s3cret","phone_number":"+15550100"})");
}

// The program as a whole: how a run ends, with what status and message, for each way in.
void TestGatewaySim::programExitsWithStatus_data() {
    // "url", "dead url", "pair file" or "pair stdin"
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("backendStatus");
    QTest::addColumn<QString>("script");
    // Written to standard input, which is then closed; nothing written leaves it open.
    QTest::addColumn<QByteArray>("input");
    // status is the expected exit code. frameCount is the number of frames the desktop should have
    // received by the end.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stderrStart");
    QTest::addColumn<int>("frameCount");

    // The hello plus ringing makes 2 frames, and quit ends the run with status 0.
    QTest::newRow("script plays and quits")
        << u"url"_s << 0 << u"+0 ring 555\n+0 quit\n"_s << QByteArray() << 0 << QString() << 2;
    // Hello, ringing, answered and call_ended make 4 frames. End of input then ends the run with
    // status 0.
    QTest::newRow("typed commands, then end of input")
        << u"url"_s << 0 << QString() << QByteArray("ring 555\nanswer\nend\n") << 0 << QString()
        << 4;
    QTest::newRow("desktop not listening") << u"dead url"_s << 0 << QString() << QByteArray() << 1
                                           << u"Could not connect to ws://127.0.0.1:"_s << 0;
    // A refused registration exits with 1 before any connection, so the desktop sees no frames.
    QTest::newRow("pairing refused")
        << u"pair file"_s << 401 << QString() << QByteArray() << 1
        << u"Pairing failed: registration refused (HTTP 401): Invalid pairing secret"_s << 0;
    // The test closes the desktop side after the hello, and the program exits with 1 and reports
    // the lost connection.
    QTest::newRow("paired, then the desktop closes")
        << u"pair file"_s << 200 << QString() << QByteArray() << 1 << u"Connection lost: "_s << 1;
    // "-" reads the pairing payload from standard input, and the command lines follow it.
    QTest::newRow("payload and commands on standard input")
        << u"pair stdin"_s << 200 << QString() << QByteArray("ring 555\n") << 0 << QString() << 2;
}

void TestGatewaySim::programExitsWithStatus() {
    QFETCH(QString, setup);
    QFETCH(int, backendStatus);
    QFETCH(QString, script);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, stderrStart);
    QFETCH(int, frameCount);

    QTemporaryDir dir;
    FakeDesktop desktop;
    FakeBackend backend;
    backend.setRoute(
        "POST", "/api/gateways/register",
        backendStatus == 200
            ? FakeResponse::answer(200, R"({"gateway_id":"gw-9"})")
            : FakeResponse::answer(backendStatus, R"({"error":"Invalid pairing secret"})"));
    // The payload ends in a newline, so when it is written to standard input the commands after it
    // start on a line of their own.
    const QByteArray payload = R"({"api_url":")" + backend.baseUrl().toUtf8() +
                               R"(","agent_id":"agent-1","pairing_secret":"s3cret",)"
                               R"("desktop_ip":"127.0.0.1","ws_port":")" +
                               QByteArray::number(desktop.url().port()) + "\"}\n";
    // Returns the written file's path, or an empty name if writing fails.
    const auto writeFile = [&dir](const QString &name, const QByteArray &content) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
                   ? file.fileName()
                   : QString();
    };

    QStringList arguments;
    if (setup == u"pair file") {
        arguments << u"--pair"_s << writeFile(u"pair.json"_s, payload);
    } else if (setup == u"pair stdin") {
        arguments << u"--pair"_s << u"-"_s;
        input.prepend(payload);
    } else {
        QUrl url = desktop.url();
        if (setup == u"dead url") {
            // The probe closes at the end of this block, leaving a port nobody listens on by the
            // time the program starts.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url.setPort(probe.serverPort());
        }
        arguments << u"--url"_s << url.toString() << u"--gateway-id"_s << u"gw-7"_s;
    }
    // A phone number is passed only when pairing, where registration sends it.
    if (setup.startsWith(u"pair"))
        arguments << u"--phone"_s << u"+15550100"_s;
    if (!script.isEmpty())
        arguments << u"--script"_s << writeFile(u"demo.scenario"_s, script.toUtf8());

    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(TELVANE_GATEWAY_SIM_PATH), arguments);
    // With no input, standard input stays open, so the program is not ended by end of input.
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // Only the "paired, then the desktop closes" row takes this branch. After the hello arrives,
    // the desktop closes its side, which should end the program with a lost link.
    if (setup == u"pair file" && backendStatus == 200) {
        QTRY_COMPARE(desktop.frames.size(), 1);
        desktop.phone()->close();
    }
    QVERIFY(finished.wait(20000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(errors.startsWith(stderrStart), qPrintable(errors));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    // Polled, because frames handled by this process's event loop can still be pending after the
    // process has exited.
    QTRY_COMPARE(desktop.frames.size(), frameCount);
    if (frameCount > 0) {
        const QString gateway = setup.startsWith(u"pair") ? u"gw-9"_s : u"gw-7"_s;
        QCOMPARE(desktop.frames.first(),
                 uR"({"type":"hello","gateway_id":")"_s + gateway + uR"("})"_s);
    }
    // Standard output logs sent frames with "->". This checks that the ringing frame was printed
    // as well as received.
    if (frameCount > 1)
        QVERIFY(process.readAllStandardOutput().contains(R"(-> {"type":"ringing","caller":"555")"));
}

QTEST_GUILESS_MAIN(TestGatewaySim)
#include "tst_gateway_sim.moc"
