/*
 * Wraps one QWebSocket client that forwards its connected and disconnected signals as its own.
 * Each incoming text frame is appended to received() before frameReceived is emitted, so a slot
 * reacting to the signal already finds it there. open() only starts the handshake.
 */
#include "fake_phone.h"

#include <QSignalSpy>
#include <QUrl>

namespace telvane::test {

FakePhone::FakePhone(QObject *parent)
    : QObject(parent) {
    connect(&m_socket, &QWebSocket::connected, this, &FakePhone::connected);
    connect(&m_socket, &QWebSocket::disconnected, this, &FakePhone::disconnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        m_received.append(text);
        emit frameReceived(text);
    });
}

void FakePhone::open(quint16 port) {
    m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
}

void FakePhone::close() {
    m_socket.close();
}

bool FakePhone::isConnected() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void FakePhone::send(const WsMessage &message) {
    sendText(message.toJson());
}

void FakePhone::sendText(const QString &text) {
    m_socket.sendTextMessage(text);
}

} // namespace telvane::test

namespace telvane::test {

bool FakePhone::roundTrip() {
    // The spy must exist before ping() so that a pong arriving at once is not missed; wait() runs
    // the event loop and returns false if no pong comes within 5000 ms.
    QSignalSpy pong(&m_socket, &QWebSocket::pong);
    m_socket.ping();
    return pong.wait(5000);
}

} // namespace telvane::test
