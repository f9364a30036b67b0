#pragma once

#include "clock.h"
#include "ws_message.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <chrono>
#include <memory>
#include <optional>

namespace telvane {

struct SimulatorOptions {
    // Sent in hello and with every ringing; hello carries null when none is known.
    std::optional<QString> gatewayId{};
    // How long a dialled number rings before it answers (or fails).
    std::chrono::milliseconds answerDelay = std::chrono::seconds(3);
    // Dialled numbers that fail, each with the dial_failed reason to report.
    QHash<QString, QString> failingNumbers{};
};

// Plays the agent's phone on the desktop's WebSocket: sends the events a phone sends and obeys
// the desktop's commands. Every frame sent or received and every note is published as one line.
class GatewaySimulator : public QObject {
    Q_OBJECT
public:
    explicit GatewaySimulator(SimulatorOptions options, const Clock &clock = Clock::system(),
                              QObject *parent = nullptr);
    ~GatewaySimulator() override;

    void setGatewayId(const QString &gatewayId);

    // Connects and sends hello; reports linkUp or connectFailed.
    void connectTo(const QUrl &url);
    // Reconnects to the last address after a drop.
    void reconnect();
    // Closes the link normally; reports closed once it is down (at once when it already is).
    void close();
    bool isConnected() const { return m_link == Link::up; }
    QUrl url() const { return m_url; }

    // What happens on the phone's side: its user, the caller or the network.
    void ring(const QString &number);
    void answer();
    void end();
    void missWhileBusy(const QString &number);
    void fail(const QString &reason);
    void drop();
    void sendHello();

signals:
    void line(const QString &text);
    void linkUp();
    void connectFailed(const QString &error);
    void linkLost(const QString &reason);
    void closed();
    // After the command has been obeyed.
    void commandReceived(const QString &action);

private:
    enum class Link { down, connecting, up, closing };

    struct Call {
        QString id;
        QString number;
        bool outbound = false;
        std::optional<QDateTime> answeredAt{};
    };

    void onTextMessage(const QString &text);
    void onCommand(const WsMessage &message);
    void onDisconnected();
    void onError();
    void dial(const std::optional<QString> &number);
    void settleOutboundCall();
    void connectCall();
    void finishCall();
    qint64 talkSeconds() const;
    void send(const WsMessage &message);
    void note(const QString &text);
    void warn(const QString &text);

    SimulatorOptions m_options;
    const Clock &m_clock;
    std::unique_ptr<QWebSocket> m_socket;
    QUrl m_url;
    Link m_link = Link::down;
    std::optional<Call> m_call;
    QTimer m_outboundTimer;
};

} // namespace telvane
