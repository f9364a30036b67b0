/*
 * Exercises DesktopWebSocketService end to end over the loopback interface. Each test builds a
 * service, routes its message, connection and error callbacks into an ordered Reports record,
 * starts it on a port from freePort, and connects QWebSocket clients as a phone or as a browser
 * page. Coroutine calls are launched through observe, which stores their outcome in test-owned
 * storage. The tests then poll with QTRY_* macros until the event loop has delivered the frames
 * and callbacks. The cases cover start and stop, one active phone at a time, frame decoding
 * errors, origin refusal, the incoming size cap and local address selection.
 */
#include "services/websocket_service.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <memory>
#include <stdexcept>

using telvane::DesktopWebSocketService;
using telvane::WsMessage;

namespace {

// A port no one listens on right now.
int freePort() {
    // Binding port 0 lets the operating system pick an unused port. The probe closes when it goes
    // out of scope on return, so that number is released for the service to bind.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::AnyIPv4, 0))
        qFatal("no free port");
    return probe.serverPort();
}

// done becomes true only once the task has finished, whether it returned or threw. failure stays
// empty on success, so tests can compare it against an empty QString.
struct Outcome {
    bool done = false;
    QString failure;
};

// Lets a test start a coroutine without awaiting it. A std::exception thrown by the task is caught
// and its what() text is recorded, so a start failure becomes data the test can check instead of
// escaping the coroutine.
QCoro::Task<void> observe(QCoro::Task<void> task, Outcome *outcome) {
    try {
        co_await std::move(task);
    } catch (const std::exception &failure) {
        outcome->failure = QString::fromUtf8(failure.what());
    }
    // This runs after both the normal path and the catch, so done is set in either outcome.
    outcome->done = true;
}

// The outer optional stays empty until the task completes, so it marks completion. The inner
// optional is the task's own result, which may itself be nullopt.
QCoro::Task<void> observe(QCoro::Task<std::optional<QString>> task,
                          std::optional<std::optional<QString>> *result) {
    *result = co_await std::move(task);
}

// Everything the service reports, in order.
struct Reports {
    // The lambdas capture this. In every test Reports is declared after the service, so it is
    // destroyed first. That only holds up because the service must not call back while it is being
    // destroyed, which destroyingTheServiceReportsNothing checks.
    explicit Reports(DesktopWebSocketService &service) {
        service.setOnMessage([this](const WsMessage &message) { messages.append(message); });
        service.setOnConnectionChanged([this](bool connected) { connections.append(connected); });
        service.setOnError([this](const QString &text) { errors.append(text); });
    }

    QList<WsMessage> messages;
    QList<bool> connections;
    QStringList errors;
};

// A phone (or a browser page, when an origin is given) on the loopback interface.
std::unique_ptr<QWebSocket> openClient(int port, const QString &origin = {}) {
    // The origin argument is what the client presents in its handshake; tests pass one only to
    // model a browser page. The URL path is arbitrary, and the service is expected to accept any
    // path.
    auto client = std::make_unique<QWebSocket>(origin);
    client->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/any/path").arg(port)));
    return client;
}

// Checks the state first because a spy created after connected has already fired would never see
// it. Otherwise the spy waits with its default timeout.
bool waitConnected(QWebSocket &client) {
    if (client.state() == QAbstractSocket::ConnectedState)
        return true;
    QSignalSpy connected(&client, &QWebSocket::connected);
    return connected.wait();
}

// The gateway id is pasted in without escaping, so callers pass plain ids with no quotes.
QString hello(const QString &gatewayId) {
    return QStringLiteral(R"({"type":"hello","gateway_id":"%1"})").arg(gatewayId);
}

} // namespace

class TestWebSocketService : public QObject {
    Q_OBJECT
private slots:
    void startTwiceBindsOnce();
    void startFailureIsReportedAndThrown_data();
    void startFailureIsReportedAndThrown();
    void stopBeforeStartReportsOneDisconnect();
    void stopReleasesThePortAndDropsThePhone();
    void newestConnectionWins();
    void phoneClosingReportsDisconnect();
    void destroyingTheServiceReportsNothing();
    void framesAreDecodedAndBadOnesReported_data();
    void framesAreDecodedAndBadOnesReported();
    void failureInsideHandlerIsReported();
    void sendWithoutPhoneDoesNothing();
    void sendReachesThePhone();
    void browserOriginIsRefused();
    void incomingMessageSizeIsCapped_data();
    void incomingMessageSizeIsCapped();
    void localAddress_data();
    void localAddress();
    void failedInterfaceListingIsLogged();

private:
    // Fails the test if startServer throws. QTRY_VERIFY spins the event loop until the coroutine
    // reports it is done.
    static void start(DesktopWebSocketService &service, int port);
};

void TestWebSocketService::start(DesktopWebSocketService &service, int port) {
    Outcome started;
    observe(service.startServer(port), &started);
    QTRY_VERIFY(started.done);
    QCOMPARE(started.failure, QString());
}

// A second start on the same port must succeed quietly. One phone must still produce exactly one
// connection report afterwards.
void TestWebSocketService::startTwiceBindsOnce() {
    DesktopWebSocketService service;
    Reports reports(service);
    const int port = freePort();

    start(service, port);
    start(service, port);

    QVERIFY(service.isRunning());
    QCOMPARE(reports.errors, QStringList());
    auto phone = openClient(port);
    QVERIFY(waitConnected(*phone));
    QTRY_COMPARE(reports.connections, QList<bool>{true});
}

void TestWebSocketService::startFailureIsReportedAndThrown_data() {
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("port");

    // The 0 here is a placeholder that the test body replaces with the occupant's actual port.
    QTest::newRow("port in use") << true << 0;
    // Port 0 must be rejected rather than handed to the operating system to pick a port.
    QTest::newRow("zero") << false << 0;
    QTest::newRow("negative") << false << -1;
    // 70000 would wrap to 4464 if squeezed into 16 bits.
    QTest::newRow("above 65535") << false << 70000;
}

// Every row expects the same text both ways: the thrown failure, and the onError report with
// "Failed to start server on port " and the port number as given in front of it. A server that
// never started reports no connection change.
void TestWebSocketService::startFailureIsReportedAndThrown() {
    QFETCH(bool, taken);
    QFETCH(int, port);

    QTcpServer occupant;
    if (taken) {
        QVERIFY(occupant.listen(QHostAddress::AnyIPv4, 0));
        port = occupant.serverPort();
    }
    DesktopWebSocketService service;
    Reports reports(service);

    Outcome started;
    observe(service.startServer(port), &started);
    QTRY_VERIFY(started.done);

    QVERIFY(!started.failure.isEmpty());
    QCOMPARE(reports.errors,
             QStringList{QStringLiteral("Failed to start server on port ") + QString::number(port) +
                         QStringLiteral(": ") + started.failure});
    QVERIFY(!service.isRunning());
    QCOMPARE(reports.connections, QList<bool>());
}

// Stopping a service that never started still reports a single false.
void TestWebSocketService::stopBeforeStartReportsOneDisconnect() {
    DesktopWebSocketService service;
    Reports reports(service);

    Outcome stopped;
    observe(service.stopServer(), &stopped);
    QTRY_VERIFY(stopped.done);

    QCOMPARE(reports.connections, QList<bool>{false});
    QCOMPARE(reports.errors, QStringList());
    QVERIFY(!service.isRunning());
}

// Stopping must drop the phone and release the port, so the later start on the same port binds
// without error. That is why the connection list ends false and then true.
void TestWebSocketService::stopReleasesThePortAndDropsThePhone() {
    DesktopWebSocketService service;
    Reports reports(service);
    const int port = freePort();
    start(service, port);
    auto phone = openClient(port);
    QVERIFY(waitConnected(*phone));
    QTRY_COMPARE(reports.connections, QList<bool>{true});

    Outcome stopped;
    observe(service.stopServer(), &stopped);
    QTRY_VERIFY(stopped.done);

    QVERIFY(!service.isRunning());
    QCOMPARE(reports.connections.last(), false);
    // The client learns of the close asynchronously, hence the polling compare.
    QTRY_COMPARE(phone->state(), QAbstractSocket::UnconnectedState);

    start(service, port);
    auto next = openClient(port);
    QVERIFY(waitConnected(*next));
    QTRY_COMPARE(reports.connections.last(), true);
    QCOMPARE(reports.errors, QStringList());
}

// A second phone replaces the first, and the service closes the first socket. Closing that
// replaced socket must not report false, so the list stays {true, true}.
void TestWebSocketService::newestConnectionWins() {
    DesktopWebSocketService service;
    Reports reports(service);
    const int port = freePort();
    start(service, port);

    auto first = openClient(port);
    QVERIFY(waitConnected(*first));
    QTRY_COMPARE(reports.connections, QList<bool>{true});

    auto second = openClient(port);
    QVERIFY(waitConnected(*second));
    QTRY_COMPARE(first->state(), QAbstractSocket::UnconnectedState);

    // A round trip over the second connection lets the first one's late close land first.
    QSignalSpy received(second.get(), &QWebSocket::textMessageReceived);
    // The hello proves the service reads from the second socket. The reply proves sendMessage
    // writes to it.
    second->sendTextMessage(hello(QStringLiteral("gw-2")));
    QTRY_COMPARE(reports.messages.size(), 1);
    service.sendMessage(WsMessage::command(QStringLiteral("answer")));
    QVERIFY(received.wait());

    QCOMPARE(reports.connections, (QList<bool>{true, true}));
    QCOMPARE(reports.errors, QStringList());
}

// A phone hanging up reports false but leaves the server listening for the next phone.
void TestWebSocketService::phoneClosingReportsDisconnect() {
    DesktopWebSocketService service;
    Reports reports(service);
    const int port = freePort();
    start(service, port);
    auto phone = openClient(port);
    QVERIFY(waitConnected(*phone));

    phone->close();

    QTRY_COMPARE(reports.connections, (QList<bool>{true, false}));
    QVERIFY(service.isRunning());
    QCOMPARE(reports.errors, QStringList());
}

// Uses a plain list rather than Reports because the service here is destroyed while the test's own
// state is still alive.
void TestWebSocketService::destroyingTheServiceReportsNothing() {
    QList<bool> connections;
    auto service = std::make_unique<DesktopWebSocketService>();
    service->setOnConnectionChanged(
        [&connections](bool connected) { connections.append(connected); });
    const int port = freePort();
    start(*service, port);
    auto first = openClient(port);
    QVERIFY(waitConnected(*first));
    QTRY_COMPARE(connections.size(), 1);
    auto second = openClient(port);
    QVERIFY(waitConnected(*second));
    QTRY_COMPARE(connections.size(), 2);

    // Its owner may already be half gone: tearing the sockets down must not call back.
    service.reset();

    // Resetting the service closes the second client, yet no false is appended to the list.
    QTRY_COMPARE(second->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(connections, (QList<bool>{true, true}));
}

void TestWebSocketService::framesAreDecodedAndBadOnesReported_data() {
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("error");

    // For rows with an empty error, only the "Invalid message: " prefix and a non-empty detail are
    // checked, since the JSON parser's wording is not pinned. The unknown-type row pins the
    // FormatError text from the decoder.
    QTest::newRow("not JSON") << QStringLiteral("{nope") << QString();
    QTest::newRow("JSON array") << QStringLiteral("[1,2]") << QString();
    QTest::newRow("unknown type") << QStringLiteral(R"({"type":"Ringing"})")
                                  << QStringLiteral(
                                         "Invalid message: Unknown WsMessage type: Ringing");
}

void TestWebSocketService::framesAreDecodedAndBadOnesReported() {
    QFETCH(QString, frame);
    QFETCH(QString, error);

    DesktopWebSocketService service;
    Reports reports(service);
    const int port = freePort();
    start(service, port);
    auto phone = openClient(port);
    QVERIFY(waitConnected(*phone));

    // The binary frame carries a valid hello, yet it must produce neither a message nor an error.
    // So the one message is gw-1 and the one error comes from the bad text frame, and the bad
    // frame does not close the connection.
    phone->sendBinaryMessage(QByteArrayLiteral(R"({"type":"hello","gateway_id":"binary"})"));
    phone->sendTextMessage(frame);
    phone->sendTextMessage(hello(QStringLiteral("gw-1")));

    QTRY_COMPARE(reports.messages.size(), 1);
    QCOMPARE(reports.messages.first().gatewayId, QStringLiteral("gw-1"));
    QCOMPARE(reports.errors.size(), 1);
    const QString prefix = QStringLiteral("Invalid message: ");
    const QString reported = reports.errors.first();
    if (error.isEmpty())
        QVERIFY2(reported.startsWith(prefix) && reported.size() > prefix.size(),
                 qPrintable(reported));
    else
        QCOMPARE(reported, error);
    QCOMPARE(reports.connections, QList<bool>{true});
}

// Replacing the onMessage callback leaves reports.messages unused here. The first call throws, and
// the service must report the failure with the same "Invalid message: " prefix. It must keep the
// connection, so the second hello still reaches the handler.
void TestWebSocketService::failureInsideHandlerIsReported() {
    DesktopWebSocketService service;
    Reports reports(service);
    int handled = 0;
    service.setOnMessage([&handled](const WsMessage &) {
        if (++handled == 1)
            throw std::runtime_error("no call to answer");
    });
    const int port = freePort();
    start(service, port);
    auto phone = openClient(port);
    QVERIFY(waitConnected(*phone));

    phone->sendTextMessage(hello(QStringLiteral("gw-1")));
    phone->sendTextMessage(hello(QStringLiteral("gw-1")));

    QTRY_COMPARE(handled, 2);
    QCOMPARE(reports.errors, QStringList{QStringLiteral("Invalid message: no call to answer")});
    QCOMPARE(reports.connections, QList<bool>{true});
}

// A send before start, and a send after start with no phone connected, must both be dropped
// without an error or a connection report.
void TestWebSocketService::sendWithoutPhoneDoesNothing() {
    DesktopWebSocketService service;
    Reports reports(service);

    service.sendMessage(WsMessage::command(QStringLiteral("answer")));
    start(service, freePort());
    service.sendMessage(WsMessage::command(QStringLiteral("answer")));

    QCOMPARE(reports.errors, QStringList());
    QCOMPARE(reports.connections, QList<bool>());
}

void TestWebSocketService::sendReachesThePhone() {
    DesktopWebSocketService service;
    Reports reports(service);
    const int port = freePort();
    start(service, port);
    auto phone = openClient(port);
    QVERIFY(waitConnected(*phone));
    QTRY_COMPARE(reports.connections, QList<bool>{true});
    QSignalSpy received(phone.get(), &QWebSocket::textMessageReceived);

    service.sendMessage(WsMessage::mute(true));

    QVERIFY(received.wait());
    // The phone receives exactly the text that WsMessage::mute(true).toJson() produces.
    QCOMPARE(received.first().first().toString(),
             QStringLiteral(R"({"type":"command","action":"mute","muted":true})"));
}

// A connection presenting a web page origin is closed and reported as a "Server error: " text each
// time, and it never counts as a connection. A phone without an origin is still accepted
// afterwards, with no new error.
void TestWebSocketService::browserOriginIsRefused() {
    DesktopWebSocketService service;
    Reports reports(service);
    const int port = freePort();
    start(service, port);
    const QString refusal =
        QStringLiteral("Server error: Refused a connection from the web page at https://evil.test");

    // Twice, so a repeated refusal is reported too.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        auto page = openClient(port, QStringLiteral("https://evil.test"));
        QSignalSpy gone(page.get(), &QWebSocket::disconnected);
        QVERIFY(gone.wait());
        QCOMPARE(reports.errors.size(), attempt);
        QCOMPARE(reports.errors.last(), refusal);
    }
    QCOMPARE(reports.connections, QList<bool>());

    auto phone = openClient(port);
    QVERIFY(waitConnected(*phone));
    QTRY_COMPARE(reports.connections, QList<bool>{true});
    QCOMPARE(reports.errors.size(), 2);
}

// Sizes are QString lengths of ASCII text, so they equal the UTF-8 byte count. The first two rows
// split the message into 64 KiB frames and sit at the cap and one past it. The last row sends
// twice the cap in a single frame, because a frame size of four times the cap keeps it whole.
void TestWebSocketService::incomingMessageSizeIsCapped_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<quint64>("frameSize");
    QTest::addColumn<bool>("delivered");

    const qsizetype limit = DesktopWebSocketService::maxIncomingMessageSize;
    QTest::newRow("at the limit, in frames") << limit << quint64(64 * 1024) << true;
    QTest::newRow("over the limit, in frames") << limit + 1 << quint64(64 * 1024) << false;
    QTest::newRow("over the limit, one frame") << 2 * limit << quint64(4 * limit) << false;
}

void TestWebSocketService::incomingMessageSizeIsCapped() {
    QFETCH(qsizetype, size);
    QFETCH(quint64, frameSize);
    QFETCH(bool, delivered);

    DesktopWebSocketService service;
    Reports reports(service);
    const int port = freePort();
    start(service, port);
    auto phone = openClient(port);
    QVERIFY(waitConnected(*phone));
    phone->setOutgoingFrameSize(frameSize);

    const QString prefix = QStringLiteral(R"({"type":"hello","gateway_id":"gw-1","pad":")");
    // The prefix is 43 characters and the closing quote and brace add 2. A size of 1000 therefore
    // gets 955 padding characters: 43 + 955 + 2 = 1000.
    const QString big = prefix + QString(size - prefix.size() - 2, u'x') + QStringLiteral("\"}");
    QCOMPARE(big.size(), size);
    phone->sendTextMessage(big);

    if (delivered) {
        QTRY_COMPARE(reports.messages.size(), 1);
        QCOMPARE(reports.errors, QStringList());
        return;
    }
    // An oversized message must close the phone and report false. It must raise one "Client error:
    // " report and deliver nothing, and a new phone must then work normally.
    QTRY_COMPARE(phone->state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(reports.connections, (QList<bool>{true, false}));
    QCOMPARE(reports.errors.size(), 1);
    QVERIFY2(reports.errors.first().startsWith(QStringLiteral("Client error: ")),
             qPrintable(reports.errors.first()));
    QCOMPARE(reports.messages.size(), 0);

    auto next = openClient(port);
    QVERIFY(waitConnected(*next));
    next->sendTextMessage(hello(QStringLiteral("gw-2")));
    QTRY_COMPARE(reports.messages.size(), 1);
    QCOMPARE(reports.connections, (QList<bool>{true, false, true}));
}

// Each row feeds a fixed address list to the service. The expected pick is the first IPv4 address
// that is neither loopback nor link-local; IPv6 addresses are never chosen, and with no candidate
// the result is nullopt.
void TestWebSocketService::localAddress_data() {
    QTest::addColumn<QList<QHostAddress>>("listed");
    QTest::addColumn<std::optional<QString>>("expected");

    const auto a = [](const char *text) { return QHostAddress(QString::fromLatin1(text)); };
    QTest::newRow("nothing listed") << QList<QHostAddress>() << std::optional<QString>();
    QTest::newRow("only loopback")
        << QList<QHostAddress>{a("127.0.0.1"), a("::1")} << std::optional<QString>();
    QTest::newRow("only IPv6") << QList<QHostAddress>{a("2001:db8::7")} << std::optional<QString>();
    QTest::newRow("link-local skipped")
        << QList<QHostAddress>{a("127.0.0.1"), a("169.254.10.20"), a("fe80::1"), a("192.168.1.20")}
        << std::optional<QString>(QStringLiteral("192.168.1.20"));
    QTest::newRow("first of several") << QList<QHostAddress>{a("10.0.0.5"), a("192.168.1.20")}
                                      << std::optional<QString>(QStringLiteral("10.0.0.5"));
}

void TestWebSocketService::localAddress() {
    QFETCH(QList<QHostAddress>, listed);
    QFETCH(std::optional<QString>, expected);

    // The constructor takes the address-listing function, so results do not depend on the host's
    // interfaces.
    DesktopWebSocketService service([listed] { return listed; });
    std::optional<std::optional<QString>> result;
    observe(service.getLocalAddresses(), &result);
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, expected);
}

// When the lister throws, getLocalAddresses must log its what() text at debug level and return
// nullopt. ignoreMessage both hides that line and makes the test fail if the line is never logged.
void TestWebSocketService::failedInterfaceListingIsLogged() {
    DesktopWebSocketService service(
        []() -> QList<QHostAddress> { throw std::runtime_error("interfaces unavailable"); });
    QTest::ignoreMessage(QtDebugMsg, "Could not get local IP: interfaces unavailable");

    std::optional<std::optional<QString>> result;
    observe(service.getLocalAddresses(), &result);
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, std::nullopt);
}

// The guiless main still runs a QCoreApplication event loop, which the sockets, signal spies and
// coroutines need.
QTEST_GUILESS_MAIN(TestWebSocketService)
#include "tst_websocket_service.moc"
