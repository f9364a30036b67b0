#pragma once

#include "services/realtime/realtime_channel.h"
#include "timings.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <stdexcept>
#include <vector>

class QWebSocket;

namespace telvane {

struct RealtimeFrame;

// The service URL cannot be turned into a realtime endpoint.
class RealtimeSetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One connection to the hosted realtime service (Phoenix channels, vsn 2.0.0) carrying any
// number of channels: heartbeats, reconnects with back-off and routes frames to channels.
// The connection opens with the first subscription and closes when the last channel is removed.
class RealtimeClient final : public QObject {
    Q_OBJECT
public:
    // Throws RealtimeSetupError unless serviceUrl is an http(s) URL with a host.
    RealtimeClient(const QString &serviceUrl, const QString &anonKey, const Timings &timings,
                   QObject *parent = nullptr);
    ~RealtimeClient() override;

    // Set-up completes on a later turn of the event loop, as the hosted client's own
    // initialisation does: callers cannot rely on the client existing right after asking.
    static QCoro::Task<std::unique_ptr<RealtimeClient>> setUp(QString serviceUrl, QString anonKey,
                                                              Timings timings);

    // The WebSocket URL for a service URL: http->ws, https->wss, then
    // /realtime/v1/websocket?apikey=<key, percent-encoded>&vsn=2.0.0.
    // Throws RealtimeSetupError unless serviceUrl is an http(s) URL with a host.
    static QUrl endpoint(const QString &serviceUrl, const QString &anonKey);

    RealtimeChannel *channel(const QString &name, const RealtimeChannelOptions &options);
    // Leaves the channel (waiting for the reply or the push timeout) and deletes it.
    QCoro::Task<> removeChannel(QPointer<RealtimeChannel> channel);

    bool isConnected() const;

private:
    friend class RealtimeChannel;

    std::string nextRef();
    bool send(const RealtimeFrame &frame);
    void ensureConnected();

    void openSocket();
    void handleConnected();
    void handleText(const QString &text);
    void handleSocketGone();
    void scheduleReconnect();
    void dropSocket(bool closeCleanly);
    void sendHeartbeat();
    QString redacted(QString text) const;

    QUrl m_endpoint;
    QString m_anonKey;
    Timings m_timings;
    QWebSocket *m_socket = nullptr;
    bool m_open = false;
    quint64 m_lastRef = 0;
    std::optional<std::string> m_pendingHeartbeat;
    int m_reconnectAttempts = 0;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
    std::vector<QPointer<RealtimeChannel>> m_channels;
};

} // namespace telvane
