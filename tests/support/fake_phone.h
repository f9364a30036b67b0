#pragma once

#include "ws_message.h"

#include <QObject>
#include <QStringList>
#include <QWebSocket>

namespace telvane::test {

// Plays the agent's phone: a WebSocket client of the desktop's server that sends events and
// records the commands it receives.
class FakePhone : public QObject {
    Q_OBJECT
public:
    explicit FakePhone(QObject *parent = nullptr);

    // Starts connecting to ws://127.0.0.1:<port>; wait for connected().
    void open(quint16 port);
    void close();
    bool isConnected() const;

    void send(const WsMessage &message);
    void sendText(const QString &text);
    // Waits until the server has answered a ping, i.e. has read every frame sent before it.
    bool roundTrip();

    // Every text frame received, oldest first.
    const QStringList &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

signals:
    void connected();
    void disconnected();
    void frameReceived(const QString &text);

private:
    QWebSocket m_socket;
    QStringList m_received;
};

} // namespace telvane::test
