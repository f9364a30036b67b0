/*
 * Serves one Phoenix WebSocket client at a time for tests. acceptConnection keeps only the newest
 * socket as the client, aborts any earlier one, and records its request URL and Origin. handleText
 * parses each text frame from that client, stores well-formed five-element arrays with their
 * connection number and elapsed time, then replies according to the Answer configured for the
 * frame's event. A join sets the topic and join_ref that pushChannelEvent later reuses. Every
 * outgoing frame passes through sendFrame, which does nothing while there is no client.
 */
#include "fake_realtime_server.h"

#include <QHostAddress>
#include <QWebSocket>

namespace telvane::test {

namespace {

using nlohmann::ordered_json;

// Phoenix refs may be JSON null; any value that is not a string maps to nullopt, so get() is never
// called on the wrong type.
std::optional<std::string> textOrNull(const ordered_json &value) {
    if (value.is_string())
        return value.get<std::string>();
    return std::nullopt;
}

// The inverse of textOrNull, so a reply echoes a null ref as null rather than as an empty string.
ordered_json nullableText(const std::optional<std::string> &text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

} // namespace

std::optional<std::string> FakeRealtimeServer::Frame::joinRef() const {
    return textOrNull(value.at(0));
}

std::optional<std::string> FakeRealtimeServer::Frame::ref() const {
    return textOrNull(value.at(1));
}

// Every presence push carries the event "presence"; the payload's "event" field (track, untrack)
// is what framesOf matches. get() throws if that field is not a string.
std::string FakeRealtimeServer::Frame::kind() const {
    if (event() == "presence" && payload().contains("event"))
        return payload().at("event").get<std::string>();
    return event();
}

FakeRealtimeServer::FakeRealtimeServer(QObject *parent)
    : QObject(parent)
    , m_server(QStringLiteral("fake realtime"), QWebSocketServer::NonSecureMode) {
    // Started once at construction, so atMs values from different connections share one origin and
    // can be subtracted.
    m_clock.start();
    connect(&m_server, &QWebSocketServer::newConnection, this,
            &FakeRealtimeServer::acceptConnection);
}

FakeRealtimeServer::~FakeRealtimeServer() = default;

bool FakeRealtimeServer::listen() {
    // Port 0 lets the OS pick a free port, which serverPort() then reports to serviceUrl.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString FakeRealtimeServer::serviceUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void FakeRealtimeServer::setJoinAnswer(Answer answer, const QString &reason) {
    m_joinAnswer = answer;
    m_joinErrorReason = reason;
}

void FakeRealtimeServer::setPushAnswer(Answer answer) {
    m_pushAnswer = answer;
}

void FakeRealtimeServer::setHeartbeatAnswer(Answer answer) {
    m_heartbeatAnswer = answer;
}

std::vector<FakeRealtimeServer::Frame> FakeRealtimeServer::framesOf(const std::string &kind) const {
    std::vector<Frame> found;
    for (const Frame &frame : m_frames) {
        if (frame.kind() == kind)
            found.push_back(frame);
    }
    return found;
}

void FakeRealtimeServer::pushChannelEvent(const std::string &event) {
    // The latest join_ref is used as both join_ref and ref, tying the event to the current join;
    // before any join, both are empty strings.
    sendFrame(ordered_json::array({m_joinRef, m_joinRef, m_topic, event, ordered_json::object()}));
}

void FakeRealtimeServer::pushSystemError(const QString &message) {
    // Null refs tie this frame to no push.
    sendFrame(ordered_json::array({nullptr,
                                   nullptr,
                                   m_topic,
                                   "system",
                                   {{"extension", "system"},
                                    {"status", "error"},
                                    {"message", message.toStdString()},
                                    {"channel", "agents:presence"}}}));
}

void FakeRealtimeServer::sendFrame(const nlohmann::ordered_json &frame) {
    if (m_client)
        m_client->sendTextMessage(QString::fromStdString(frame.dump()));
}

void FakeRealtimeServer::sendBinary(const QByteArray &data) {
    if (m_client)
        m_client->sendBinaryMessage(data);
}

void FakeRealtimeServer::dropConnection() {
    if (m_client)
        m_client->abort();
}

void FakeRealtimeServer::acceptConnection() {
    // Drains every pending connection; if several are pending at once, only the last one stays the
    // client.
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Only one connection stays active; text still arriving from the aborted socket is dropped
        // by the sender check in handleText.
        if (m_client)
            m_client->abort();
        m_client = socket;
        // connectionCount is the size of this list, so each accepted socket gets the next number.
        m_requestUrls.push_back(socket->requestUrl());
        m_origins.push_back(socket->origin());
        connect(socket, &QWebSocket::textMessageReceived, this, &FakeRealtimeServer::handleText);
        // The socket is deleted after it disconnects, and m_client, being a QPointer, becomes null
        // once it is gone; hasClient relies on this.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            emit clientDisconnected();
        });
        emit clientConnected();
    }
}

void FakeRealtimeServer::handleText(const QString &text) {
    // Frames that were still queued from a replaced socket are ignored.
    if (sender() != m_client)
        return;
    Frame frame;
    frame.text = text.toStdString();
    // With exceptions turned off, unparsable text yields a discarded value; the array check below
    // then rejects it instead of throwing.
    frame.value = ordered_json::parse(frame.text, nullptr, false);
    // Stamped with the current count, for example 2 for every frame on the second connection.
    frame.connection = connectionCount();
    frame.atMs = m_clock.elapsed();
    // Anything that is not a [join_ref, ref, topic, event, payload] array is neither recorded nor
    // answered, and frameReceived is not emitted for it.
    if (!frame.value.is_array() || frame.value.size() != 5)
        return;
    m_frames.push_back(frame);

    const std::string event = frame.event();
    if (event == "phx_join") {
        m_topic = frame.topic();
        // A join whose join_ref is not a string stores an empty join_ref.
        m_joinRef = frame.joinRef().value_or(std::string());
        // An error join carries m_joinErrorReason instead of the generic "refused" that reply
        // uses.
        if (m_joinAnswer == Answer::Error) {
            sendFrame(ordered_json::array(
                {m_joinRef,
                 frame.ref().value_or(""),
                 m_topic,
                 "phx_reply",
                 {{"status", "error"},
                  {"response", {{"reason", m_joinErrorReason.toStdString()}}}}}));
        } else {
            // reply handles both Ok and Silent here; an Ok join answers with an empty
            // postgres_changes list.
            reply(frame, m_joinAnswer, {{"postgres_changes", ordered_json::array()}});
        }
    } else if (event == "heartbeat") {
        reply(frame, m_heartbeatAnswer, ordered_json::object());
    } else if (event == "phx_leave") {
        // Leave requests are acknowledged whatever answers have been configured.
        reply(frame, Answer::Ok, ordered_json::object());
    } else {
        // Every other event, including presence track and untrack, follows the push answer.
        reply(frame, m_pushAnswer, ordered_json::object());
    }
    // Emitted only after any reply has been sent.
    emit frameReceived();
}

void FakeRealtimeServer::reply(const Frame &frame, Answer answer,
                               nlohmann::ordered_json okResponse) {
    // Silent leaves the push with no reply at all.
    if (answer == Answer::Silent)
        return;
    // Error replies always carry the reason "refused"; only joins use a configurable reason.
    ordered_json payload =
        answer == Answer::Ok
            ? ordered_json{{"status", "ok"}, {"response", std::move(okResponse)}}
            : ordered_json{{"status", "error"}, {"response", {{"reason", "refused"}}}};
    // The reply echoes the request's refs and topic so that it matches the push it answers.
    sendFrame(ordered_json::array({nullableText(frame.joinRef()), nullableText(frame.ref()),
                                   frame.topic(), "phx_reply", std::move(payload)}));
}

} // namespace telvane::test
