#pragma once

#include "ws_message.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QWebSocketServer>
#include <functional>
#include <optional>

class QWebSocket;
class QWebSocketCorsAuthenticator;

namespace telvane {

// The local WebSocket server the agent's phone connects to. One phone is served at a time: the
// newest connection replaces an older one. Every failure goes to the error callback.
class DesktopWebSocketService final : public QObject {
    Q_OBJECT
public:
    // The PC's interface addresses, interface by interface in the system's order. May throw
    // (std::exception) when the system cannot list them.
    using AddressLister = std::function<QList<QHostAddress>()>;

    // A larger incoming message ends its connection before it is buffered.
    static constexpr quint64 maxIncomingMessageSize = 1024 * 1024;

    explicit DesktopWebSocketService(AddressLister listAddresses = systemAddresses,
                                     QObject *parent = nullptr);

    void setOnMessage(std::function<void(const WsMessage &)> callback);
    void setOnConnectionChanged(std::function<void(bool)> callback);
    void setOnError(std::function<void(const QString &)> callback);

    bool isRunning() const;

    // Listens on every IPv4 interface. Does nothing while running. A failed bind is reported and
    // then thrown as std::runtime_error carrying the system's reason.
    QCoro::Task<void> startServer(int port);
    // Sends to the current phone; without one the message is dropped.
    void sendMessage(const WsMessage &message);
    QCoro::Task<void> stopServer();
    QCoro::Task<void> dispose();
    // The first LAN IPv4 address in dotted form, if the PC has one.
    QCoro::Task<std::optional<QString>> getLocalAddresses() const;

    static QList<QHostAddress> systemAddresses();

private:
    // Binds on every IPv4 interface; a failure is reported, then thrown.
    void listen(int port);
    void acceptConnections();
    void adopt(QWebSocket *socket);
    void handleText(const QString &text);
    void handleEnd(QWebSocket *socket);
    void handleClientError(QWebSocket *socket);
    void refuseBrowserOrigin(QWebSocketCorsAuthenticator *authenticator);
    void handleServerError(QWebSocketProtocol::CloseCode code);
    void forgetIfCurrent(QWebSocket *socket);
    void reportConnection(bool connected);
    void reportError(const QString &text);

    // A child rather than a member: children go after every connection to this object is cut,
    // so tearing down the sockets cannot call back into a half-destroyed service.
    QWebSocketServer *m_server;
    QWebSocket *m_current = nullptr;
    AddressLister m_listAddresses;
    std::function<void(const WsMessage &)> m_onMessage;
    std::function<void(bool)> m_onConnectionChanged;
    std::function<void(const QString &)> m_onError;
};

} // namespace telvane
