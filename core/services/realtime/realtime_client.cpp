/*
 * Owns the websocket to the realtime service and shares it among its channels, handing each
 * decoded frame to every channel whose topic matches. Heartbeats go out on their own topic, and
 * one still unanswered at the next tick counts as a dead link. On loss, dropSocket tears the
 * socket down, scheduleReconnect reopens after a back-off, and handleConnected tells every channel
 * so it re-joins. One ref counter serves the client and all its channels.
 */
#include "services/realtime/realtime_client.h"

#include "services/realtime/realtime_frame.h"

#include <QCoroTimer>
#include <QDebug>
#include <QWebSocket>
#include <algorithm>

namespace telvane {

namespace {

const std::string phoenixTopic = "phoenix";

} // namespace

// Only an http or https URL with a host is accepted. The scheme becomes ws or wss, and trailing
// slashes are stripped so a path "/base/" becomes "/base/realtime/v1/websocket". The key is
// percent-encoded into the query, and the fragment is dropped.
QUrl RealtimeClient::endpoint(const QString &serviceUrl, const QString &anonKey) {
    QUrl url(serviceUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw RealtimeSetupError("the service URL is not an http(s) URL");
    url.setScheme(scheme == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=") + QString::fromLatin1(QUrl::toPercentEncoding(anonKey)) +
                     QStringLiteral("&vsn=2.0.0"),
                 QUrl::StrictMode);
    url.setFragment({});
    return url;
}

RealtimeClient::RealtimeClient(const QString &serviceUrl, const QString &anonKey,
                               const Timings &timings, QObject *parent)
    : QObject(parent)
    , m_endpoint(endpoint(serviceUrl, anonKey))
    , m_anonKey(anonKey)
    , m_timings(timings) {
    m_heartbeatTimer.setInterval(m_timings.realtimeHeartbeat);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::sendHeartbeat);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RealtimeClient::openSocket);
}

RealtimeClient::~RealtimeClient() {
    // Channels go first, while the socket they may still talk to exists.
    for (const QPointer<RealtimeChannel> &channel : std::exchange(m_channels, {}))
        delete channel.data();
    dropSocket(true);
}

QCoro::Task<std::unique_ptr<RealtimeClient>>
RealtimeClient::setUp(QString serviceUrl, QString anonKey, Timings timings) {
    auto client = std::make_unique<RealtimeClient>(serviceUrl, anonKey, timings);
    // A zero-length sleep suspends until the event loop runs again, so the client is handed back
    // on a later turn.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return client;
}

RealtimeChannel *RealtimeClient::channel(const QString &name,
                                         const RealtimeChannelOptions &options) {
    auto *channel = new RealtimeChannel(*this, name, options, m_timings);
    m_channels.emplace_back(channel);
    return channel;
}

// After the leave, both pointers are checked again because the client or the channel may have been
// deleted while suspended. Null entries are purged, and once no channel remains the socket closes
// with no reconnect pending.
QCoro::Task<> RealtimeClient::removeChannel(QPointer<RealtimeChannel> channel) {
    if (!channel || std::find(m_channels.begin(), m_channels.end(), channel) == m_channels.end())
        co_return;
    QPointer self = this;
    co_await channel->leave();
    if (!self || !channel)
        co_return;
    std::erase(m_channels, channel);
    // Deferred: the leave may have finished inside that channel's own frame handling.
    channel->deleteLater();
    std::erase_if(m_channels, [](const QPointer<RealtimeChannel> &c) { return c.isNull(); });
    if (m_channels.empty()) {
        m_reconnectTimer.stop();
        dropSocket(true);
    }
}

bool RealtimeClient::isConnected() const {
    return m_open;
}

std::string RealtimeClient::nextRef() {
    return std::to_string(++m_lastRef);
}

// Returns false while the socket is not open, which lets callers fail the push at once.
bool RealtimeClient::send(const RealtimeFrame &frame) {
    if (!m_open)
        return false;
    m_socket->sendTextMessage(QString::fromStdString(frame.encode()));
    return true;
}

// Nothing happens while a socket exists or a reconnect is pending, so repeated subscribes never
// open a second socket.
void RealtimeClient::ensureConnected() {
    if (!m_socket && !m_reconnectTimer.isActive())
        openSocket();
}

void RealtimeClient::openSocket() {
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::connected, this, &RealtimeClient::handleConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &RealtimeClient::handleSocketGone);
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &RealtimeClient::handleSocketGone);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::handleText);
    // Binary frames carry nothing for presence and are left unread.
    m_socket->open(m_endpoint);
}

void RealtimeClient::handleConnected() {
    m_open = true;
    m_reconnectAttempts = 0;
    m_pendingHeartbeat.reset();
    m_heartbeatTimer.start();
    for (const QPointer<RealtimeChannel> &channel : std::vector(m_channels)) {
        if (channel)
            channel->handleSocketOpen();
    }
}

// Malformed frames are logged and dropped. On the phoenix topic only a phx_reply whose ref matches
// the pending heartbeat matters, and it clears that heartbeat.
void RealtimeClient::handleText(const QString &text) {
    RealtimeFrame frame;
    try {
        frame = RealtimeFrame::decode(text.toStdString());
    } catch (const RealtimeFrameError &error) {
        qDebug().noquote() << QStringLiteral("RealtimeClient: dropped a malformed frame: ") +
                                  QString::fromUtf8(error.what());
        return;
    }
    if (frame.topic == phoenixTopic) {
        if (frame.event == "phx_reply" && frame.ref == m_pendingHeartbeat)
            m_pendingHeartbeat.reset();
        return;
    }
    for (const QPointer<RealtimeChannel> &channel : std::vector(m_channels)) {
        if (channel && channel->topic() == frame.topic)
            channel->handleFrame(frame);
    }
}

void RealtimeClient::handleSocketGone() {
    // Both the error and the disconnect of one socket land here; only the first counts.
    if (!m_socket || sender() != m_socket)
        return;
    // Passed through redacted so the key is masked in the log.
    qDebug().noquote() << QStringLiteral("RealtimeClient: connection lost: ") +
                              redacted(m_socket->errorString());
    dropSocket(false);
    scheduleReconnect();
}

// With no channels nothing reconnects. Otherwise the attempt count, which handleConnected resets,
// picks the back-off delay, and every channel hears of the loss.
void RealtimeClient::scheduleReconnect() {
    if (m_channels.empty())
        return;
    m_reconnectTimer.start(backoffStep(m_timings.realtimeReconnectBackoff, m_reconnectAttempts));
    ++m_reconnectAttempts;
    for (const QPointer<RealtimeChannel> &channel : std::vector(m_channels)) {
        if (channel)
            channel->handleSocketLost();
    }
}

// The socket's signals are detached from this client so nothing from it arrives here afterwards.
// Deletion is deferred because this can run inside one of the socket's own signals.
void RealtimeClient::dropSocket(bool closeCleanly) {
    m_heartbeatTimer.stop();
    m_pendingHeartbeat.reset();
    m_open = false;
    if (!m_socket)
        return;
    QWebSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    if (closeCleanly)
        socket->close();
    socket->deleteLater();
}

void RealtimeClient::sendHeartbeat() {
    if (m_pendingHeartbeat) {
        // The previous heartbeat was never answered: the connection is dead even if TCP
        // has not noticed yet.
        qDebug().noquote() << QStringLiteral("RealtimeClient: heartbeat timeout");
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("heartbeat timeout"));
        dropSocket(false);
        scheduleReconnect();
        return;
    }
    // Kept so that handleText can match the server's reply, and so the next tick can tell whether
    // it came.
    m_pendingHeartbeat = nextRef();
    send({.joinRef = std::nullopt,
          .ref = m_pendingHeartbeat,
          .topic = phoenixTopic,
          .event = "heartbeat",
          .payload = nlohmann::ordered_json::object()});
}

// Masks the key both raw and percent-encoded, the form endpoint puts in the query; an empty key
// leaves the text unchanged.
QString RealtimeClient::redacted(QString text) const {
    if (m_anonKey.isEmpty())
        return text;
    return text.replace(m_anonKey, QStringLiteral("***"))
        .replace(QString::fromLatin1(QUrl::toPercentEncoding(m_anonKey)), QStringLiteral("***"));
}

} // namespace telvane
