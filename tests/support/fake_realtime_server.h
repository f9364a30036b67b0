#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebSocketServer>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class QWebSocket;

namespace telvane::test {

// An in-process realtime service on 127.0.0.1 with an OS-chosen port, speaking vsn 2.0.0
// Phoenix frames. It records every frame it receives and answers joins, pushes and heartbeats
// as told; tests can also push server events, drop the connection or make it go silent.
class FakeRealtimeServer final : public QObject {
    Q_OBJECT
public:
    enum class Answer { Ok, Error, Silent };

    struct Frame {
        nlohmann::ordered_json value; // the whole [join_ref, ref, topic, event, payload]
        std::string text;             // exactly as received
        int connection = 0;           // 1 for the first connection, 2 for the next...
        qint64 atMs = 0;              // since the server started

        std::optional<std::string> joinRef() const;
        std::optional<std::string> ref() const;
        std::string topic() const { return value.at(2).get<std::string>(); }
        std::string event() const { return value.at(3).get<std::string>(); }
        const nlohmann::ordered_json &payload() const { return value.at(4); }
        // "track", "untrack" for presence pushes, otherwise the event.
        std::string kind() const;
    };

    explicit FakeRealtimeServer(QObject *parent = nullptr);
    ~FakeRealtimeServer() override;

    bool listen();
    // The "service URL" a client is configured with: http://127.0.0.1:<port>
    QString serviceUrl() const;

    void setJoinAnswer(Answer answer, const QString &reason = QStringLiteral("join refused"));
    void setPushAnswer(Answer answer);
    void setHeartbeatAnswer(Answer answer);

    const std::vector<Frame> &frames() const { return m_frames; }
    // Received frames of one kind (see Frame::kind), in order.
    std::vector<Frame> framesOf(const std::string &kind) const;
    // Request URLs and Origin headers of every connection, in order.
    const std::vector<QUrl> &requestUrls() const { return m_requestUrls; }
    const std::vector<QString> &origins() const { return m_origins; }
    int connectionCount() const { return static_cast<int>(m_requestUrls.size()); }
    bool hasClient() const { return !m_client.isNull(); }
    // The join_ref of the latest phx_join received.
    std::string currentJoinRef() const { return m_joinRef; }

    // Server events on the current join of the topic: "phx_error", "phx_close".
    void pushChannelEvent(const std::string &event);
    void pushSystemError(const QString &message);
    void sendFrame(const nlohmann::ordered_json &frame);
    void sendBinary(const QByteArray &data);
    void dropConnection();

signals:
    void frameReceived();
    void clientConnected();
    void clientDisconnected();

private:
    void acceptConnection();
    void handleText(const QString &text);
    void reply(const Frame &frame, Answer answer, nlohmann::ordered_json okResponse);

    QWebSocketServer m_server;
    QPointer<QWebSocket> m_client;
    QElapsedTimer m_clock;
    std::vector<Frame> m_frames;
    std::vector<QUrl> m_requestUrls;
    std::vector<QString> m_origins;
    std::string m_topic = "realtime:agents:presence";
    std::string m_joinRef;
    Answer m_joinAnswer = Answer::Ok;
    QString m_joinErrorReason;
    Answer m_pushAnswer = Answer::Ok;
    Answer m_heartbeatAnswer = Answer::Ok;
};

} // namespace telvane::test
