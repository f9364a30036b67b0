/*
 * Runs the local WebSocket server for the phone and passes its traffic to callbacks. newConnection
 * leads to adopt, which wires each socket's text, disconnect and error signals and makes that
 * socket the single current one, closing the socket it replaces. Text is parsed into WsMessage for
 * the message callback. Connection changes and every failure go through reportConnection and
 * reportError, which do nothing while their callback is unset.
 */
#include "services/websocket_service.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QSignalBlocker>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <stdexcept>
#include <utility>

namespace telvane {

namespace {

// Port 0 falls outside this range, so it is refused rather than letting the system pick a free
// port.
constexpr int lowestPort = 1;
constexpr int highestPort = 65535;

QString textOf(const std::exception &failure) {
    return QString::fromUtf8(failure.what());
}

} // namespace

DesktopWebSocketService::DesktopWebSocketService(AddressLister listAddresses, QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("Telvane Desktop"),
                                    QWebSocketServer::NonSecureMode, this))
    , m_listAddresses(std::move(listAddresses)) {
    connect(m_server, &QWebSocketServer::newConnection, this,
            &DesktopWebSocketService::acceptConnections);
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
            &DesktopWebSocketService::refuseBrowserOrigin);
    connect(m_server, &QWebSocketServer::serverError, this,
            &DesktopWebSocketService::handleServerError);
}

void DesktopWebSocketService::setOnMessage(std::function<void(const WsMessage &)> callback) {
    m_onMessage = std::move(callback);
}

void DesktopWebSocketService::setOnConnectionChanged(std::function<void(bool)> callback) {
    m_onConnectionChanged = std::move(callback);
}

void DesktopWebSocketService::setOnError(std::function<void(const QString &)> callback) {
    m_onError = std::move(callback);
}

bool DesktopWebSocketService::isRunning() const {
    return m_server->isListening();
}

// A running server is left as it is even when `port` differs, and listen's exception propagates
// through the task.
QCoro::Task<void> DesktopWebSocketService::startServer(int port) {
    if (!isRunning())
        listen(port);
    co_return;
}

void DesktopWebSocketService::sendMessage(const WsMessage &message) {
    if (!m_current)
        return;
    try {
        // A std::exception thrown while serialising or sending is reported rather than escaping
        // the service.
        m_current->sendTextMessage(message.toJson());
    } catch (const std::exception &failure) {
        reportError(QStringLiteral("Failed to send message: ") + textOf(failure));
    }
}

QCoro::Task<void> DesktopWebSocketService::stopServer() {
    // m_current is cleared before close, so the socket's disconnect handler finds it not current
    // and cannot report a second disconnection. The report below fires even when no phone was
    // connected.
    if (QWebSocket *socket = std::exchange(m_current, nullptr))
        socket->close();
    m_server->close();
    reportConnection(false);
    co_return;
}

QCoro::Task<void> DesktopWebSocketService::dispose() {
    return stopServer();
}

// Returns the first IPv4 address that is neither loopback nor link-local, in the lister's order. A
// lister exception is logged and gives nullopt, as does a list with no such address.
QCoro::Task<std::optional<QString>> DesktopWebSocketService::getLocalAddresses() const {
    QList<QHostAddress> addresses;
    try {
        addresses = m_listAddresses();
    } catch (const std::exception &failure) {
        qDebug().noquote() << QStringLiteral("Could not get local IP: ") + textOf(failure);
        co_return std::nullopt;
    }
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() &&
            !address.isLinkLocal())
            co_return address.toString();
    }
    co_return std::nullopt;
}

QList<QHostAddress> DesktopWebSocketService::systemAddresses() {
    QList<QHostAddress> addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            addresses.append(entry.ip());
    }
    return addresses;
}

void DesktopWebSocketService::listen(int port) {
    QString failure;
    if (port < lowestPort || port > highestPort) {
        // Never let a bad port wrap around to another one.
        failure = QStringLiteral("Port must be between %1 and %2").arg(lowestPort).arg(highestPort);
    } else {
        // A failed bind is reported below with its port, not as a server error.
        const QSignalBlocker quiet(m_server);
        // AnyIPv4 binds every IPv4 interface and no IPv6 one.
        if (m_server->listen(QHostAddress::AnyIPv4, static_cast<quint16>(port)))
            return;
        failure = m_server->errorString();
    }
    reportError(QStringLiteral("Failed to start server on port ") + QString::number(port) +
                QStringLiteral(": ") + failure);
    // The failure is reported first, so a listener on the error callback hears of it, and is then
    // thrown so the awaiting startServer fails.
    throw std::runtime_error(failure.toStdString());
}

void DesktopWebSocketService::acceptConnections() {
    // Drains every pending connection. Each one replaces the last, so after a burst only the final
    // socket stays current.
    while (QWebSocket *socket = m_server->nextPendingConnection())
        adopt(socket);
}

void DesktopWebSocketService::adopt(QWebSocket *socket) {
    // Parenting to the service ties the socket's lifetime to it even if it never disconnects.
    socket->setParent(this);
    // Both limits share one value, so an oversize single frame and an oversize fragmented message
    // are each refused.
    socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageSize);
    socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageSize);
    connect(socket, &QWebSocket::textMessageReceived, this, &DesktopWebSocketService::handleText);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleEnd(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket] { handleClientError(socket); });

    // The old socket is closed only after m_current points at the new one, so its disconnect finds
    // it not current and raises no false "disconnected".
    if (QWebSocket *replaced = std::exchange(m_current, socket))
        replaced->close();
    reportConnection(true);
}

// A parse failure is reported and the connection kept. An exception from the message callback
// lands in the same catch and is reported as an invalid message.
void DesktopWebSocketService::handleText(const QString &text) {
    try {
        const WsMessage message = WsMessage::fromJson(text);
        if (m_onMessage)
            m_onMessage(message);
    } catch (const std::exception &failure) {
        reportError(QStringLiteral("Invalid message: ") + textOf(failure));
    }
}

void DesktopWebSocketService::handleEnd(QWebSocket *socket) {
    // Qt closes a connection whose message is too large without raising an error of its own.
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        reportError(QStringLiteral("Client error: ") + socket->closeReason());
    forgetIfCurrent(socket);
    // deleteLater is used rather than delete because this runs inside the socket's own
    // disconnected signal.
    socket->deleteLater();
}

void DesktopWebSocketService::handleClientError(QWebSocket *socket) {
    reportError(QStringLiteral("Client error: ") + socket->errorString());
    // Only an error on the current socket changes the connection state; errors from a replaced
    // socket are only reported.
    forgetIfCurrent(socket);
}

void DesktopWebSocketService::refuseBrowserOrigin(QWebSocketCorsAuthenticator *authenticator) {
    // The phone's own client sends no Origin; any page open in the agent's browser does.
    if (authenticator->origin().isEmpty())
        return;
    authenticator->setAllowed(false);
    reportError(QStringLiteral("Server error: Refused a connection from the web page at ") +
                authenticator->origin());
}

void DesktopWebSocketService::handleServerError(QWebSocketProtocol::CloseCode code) {
    // A refused origin has already been reported with the origin named.
    if (code == QWebSocketProtocol::CloseCodePolicyViolated)
        return;
    reportError(QStringLiteral("Server error: ") + m_server->errorString());
}

void DesktopWebSocketService::forgetIfCurrent(QWebSocket *socket) {
    if (socket != m_current)
        return;
    m_current = nullptr;
    reportConnection(false);
}

void DesktopWebSocketService::reportConnection(bool connected) {
    if (m_onConnectionChanged)
        m_onConnectionChanged(connected);
}

void DesktopWebSocketService::reportError(const QString &text) {
    if (m_onError)
        m_onError(text);
}

} // namespace telvane
