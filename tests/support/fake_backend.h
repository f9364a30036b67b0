#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTcpServer>
#include <memory>
#include <utility>
#include <vector>

class QTcpSocket;

namespace telvane::test {

// One HTTP request exactly as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;   // target before the first '?'
    QByteArray query;  // target after the first '?', empty when there is none
    bool hasQuery = false;
    QList<std::pair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QByteArray body;
    int connection = 0; // serial number of the TCP connection it came on

    // First value of the header, matched without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Lower-cased header names in arrival order.
    QList<QByteArray> headerNames() const;
};

// What the fake backend does with one request.
struct FakeResponse {
    enum class Action { Answer, Close, Hold };

    Action action = Action::Answer;
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";

    static FakeResponse answer(int status, QByteArray body,
                               QByteArray contentType = "application/json");
    // Closes the connection without writing anything.
    static FakeResponse close();
    // Keeps the request open until answerHeld() or closeHeld().
    static FakeResponse hold();
};

// A scripted HTTP/1.1 server on 127.0.0.1 with an OS-chosen port. Each request is recorded and
// answered by, in this order: the next one-shot answer queued for its route, the route's
// standing answer, the next answer of the general sequence, the default (200 "{}").
// Connections are kept alive unless the client asks to close them.
class FakeBackend : public QObject {
    Q_OBJECT
public:
    explicit FakeBackend(QObject *parent = nullptr);
    ~FakeBackend() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>", without a trailing slash.
    QString baseUrl() const;

    void setRoute(const QByteArray &method, const QByteArray &path, const FakeResponse &response);
    void enqueueFor(const QByteArray &method, const QByteArray &path, const FakeResponse &response);
    void enqueue(const FakeResponse &response);
    void setDefault(const FakeResponse &response) { m_default = response; }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    int connectionCount() const { return m_connectionSerial; }

    int heldCount() const;
    // Answers the oldest held request; false when none is held.
    bool answerHeld(const FakeResponse &response);
    // Closes the connection of the oldest held request without answering it.
    bool closeHeld();

signals:
    void requestReceived(const telvane::test::RecordedRequest &request);

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        int serial = 0;
        QByteArray buffer;
        bool held = false;
        bool closeAfterAnswer = false;
    };
    using RouteKey = std::pair<QByteArray, QByteArray>;

    void acceptConnections();
    void processBuffer(int serial);
    FakeResponse responseFor(const RecordedRequest &request);
    void respond(Connection &connection, const FakeResponse &response);
    Connection *connectionBySerial(int serial);
    void forget(int serial);

    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<int> m_heldOrder; // serials of connections with a held request, oldest first
    QList<RecordedRequest> m_requests;
    QHash<RouteKey, FakeResponse> m_routes;
    QHash<RouteKey, QQueue<FakeResponse>> m_routeQueues;
    QQueue<FakeResponse> m_sequence;
    FakeResponse m_default;
    int m_connectionSerial = 0;
};

} // namespace telvane::test
