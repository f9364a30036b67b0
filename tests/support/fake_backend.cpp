/*
 * Runs a small HTTP/1.1 server on a loopback port that records every request and answers with
 * scripted responses. Each accepted socket becomes a Connection identified by a serial. Handlers
 * and the held list keep serials and look the Connection up again, since a disconnect can erase it
 * at any point. processBuffer cuts complete requests from the connection's buffer, picks a
 * response through responseFor, and either writes it or holds the connection until answerHeld
 * releases it.
 */
#include "fake_backend.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <algorithm>

namespace telvane::test {

namespace {

const QByteArray headerEnd = "\r\n\r\n";

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Any other status still gets a non-empty phrase, so the status line keeps its three
        // parts.
        return "Status";
    }
}

} // namespace

// Returns the first header with that name, matched case-insensitively; an absent header and an
// empty value both give an empty array, which hasHeader tells apart.
QByteArray RecordedRequest::header(QByteArrayView name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return std::any_of(headers.cbegin(), headers.cend(), [name](const auto &entry) {
        return entry.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto &entry : headers)
        names.append(entry.first.toLower());
    return names;
}

FakeResponse FakeResponse::answer(int status, QByteArray body, QByteArray contentType) {
    return {Action::Answer, status, std::move(body), std::move(contentType)};
}

FakeResponse FakeResponse::close() {
    FakeResponse response;
    response.action = Action::Close;
    return response;
}

FakeResponse FakeResponse::hold() {
    FakeResponse response;
    response.action = Action::Hold;
    return response;
}

FakeBackend::FakeBackend(QObject *parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeBackend::acceptConnections);
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeBackend::~FakeBackend() {
    for (const auto &connection : m_connections) {
        if (connection->socket) {
            // Detaching first keeps abort()'s disconnected signal from reaching forget(), which
            // would erase from m_connections during this loop.
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
    }
}

QString FakeBackend::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeBackend::setRoute(const QByteArray &method, const QByteArray &path,
                           const FakeResponse &response) {
    m_routes.insert({method, path}, response);
}

void FakeBackend::enqueueFor(const QByteArray &method, const QByteArray &path,
                             const FakeResponse &response) {
    // Each queued answer for a route is used once, in order, before that route's fixed response
    // applies.
    m_routeQueues[{method, path}].enqueue(response);
}

void FakeBackend::enqueue(const FakeResponse &response) {
    m_sequence.enqueue(response);
}

int FakeBackend::heldCount() const {
    return int(m_heldOrder.size());
}

// Releases held requests oldest first; returns false when nothing is held or the oldest one's
// connection is gone.
bool FakeBackend::answerHeld(const FakeResponse &response) {
    if (m_heldOrder.isEmpty())
        return false;
    Connection *connection = connectionBySerial(m_heldOrder.takeFirst());
    if (!connection)
        return false;
    connection->held = false;
    // The serial is copied because respond() may close the socket, whose disconnected signal can
    // erase the connection before processBuffer runs.
    const int serial = connection->serial;
    respond(*connection, response);
    // Pipelined requests that waited behind the held one are handled now.
    processBuffer(serial);
    return true;
}

bool FakeBackend::closeHeld() {
    return answerHeld(FakeResponse::close());
}

void FakeBackend::acceptConnections() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->serial = ++m_connectionSerial;
        const int serial = connection->serial;
        m_connections.push_back(std::move(connection));

        // Handlers capture the serial rather than the Connection pointer, because forget() may
        // have erased the Connection by the time they run.
        connect(socket, &QTcpSocket::readyRead, this, [this, serial] {
            Connection *connection = connectionBySerial(serial);
            if (!connection || !connection->socket)
                return;
            connection->buffer += connection->socket->readAll();
            processBuffer(serial);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, serial] { forget(serial); });
    }
}

// Handles every complete request in the buffer, one at a time, as HTTP/1.1 requires: a held
// request blocks the ones behind it on the same connection.
void FakeBackend::processBuffer(int serial) {
    // Answering may close the connection and forget it, so it is looked up afresh each round.
    while (Connection *found = connectionBySerial(serial)) {
        Connection &connection = *found;
        if (connection.held || !connection.socket)
            return;
        const qsizetype headEnd = connection.buffer.indexOf(headerEnd);
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
        // Example: "GET /api/x?a=1 HTTP/1.1" gives method GET, target /api/x?a=1, path /api/x and
        // query a=1; a bare trailing ? sets hasQuery with an empty query.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');

        RecordedRequest request;
        request.connection = connection.serial;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const qsizetype questionMark = request.target.indexOf('?');
        request.hasQuery = questionMark >= 0;
        request.path = request.hasQuery ? request.target.left(questionMark) : request.target;
        request.query = request.hasQuery ? request.target.mid(questionMark + 1) : QByteArray();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Lines were split on newline only, so trimming drops the carriage return; a line with
            // no name before a colon is skipped.
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }

        const qsizetype bodyStart = headEnd + headerEnd.size();
        // A missing or non-numeric Content-Length reads as 0, so such a request has no body.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (connection.buffer.size() < bodyStart + length)
            return;
        request.body = connection.buffer.mid(bodyStart, length);
        connection.buffer.remove(0, bodyStart + length);
        connection.closeAfterAnswer =
            request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;

        m_requests.append(request);
        // The response is picked before the signal, so a test that changes routes in its handler
        // affects only later requests.
        const FakeResponse response = responseFor(request);
        emit requestReceived(request);
        // A test may have reacted to the signal by closing things.
        Connection *current = connectionBySerial(serial);
        if (!current)
            return;
        if (response.action == FakeResponse::Action::Hold) {
            current->held = true;
            // A held request stops the loop, and the bytes behind it stay buffered until
            // answerHeld().
            m_heldOrder.append(serial);
            return;
        }
        respond(*current, response);
    }
}

// Example: with one queued answer and a fixed route on GET /a, the first GET /a gets the queued
// answer and later ones the fixed route; an unrouted path takes from m_sequence, then m_default.
FakeResponse FakeBackend::responseFor(const RecordedRequest &request) {
    const RouteKey key{request.method, request.path};
    if (auto queue = m_routeQueues.find(key); queue != m_routeQueues.end() && !queue->isEmpty())
        return queue->dequeue();
    if (auto route = m_routes.constFind(key); route != m_routes.constEnd())
        return *route;
    if (!m_sequence.isEmpty())
        return m_sequence.dequeue();
    return m_default;
}

void FakeBackend::respond(Connection &connection, const FakeResponse &response) {
    QTcpSocket *socket = connection.socket;
    if (!socket)
        return;
    // Close drops the connection without writing a status line.
    if (response.action == FakeResponse::Action::Close) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    // Content-Length is always sent, 0 for an empty body, so the client knows where each answer
    // ends on a kept-alive connection.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (connection.closeAfterAnswer)
        head += "Connection: close\r\n";
    socket->write(head + "\r\n" + response.body);
    if (connection.closeAfterAnswer)
        socket->disconnectFromHost();
}

FakeBackend::Connection *FakeBackend::connectionBySerial(int serial) {
    for (const auto &connection : m_connections) {
        if (connection->serial == serial)
            return connection.get();
    }
    return nullptr;
}

void FakeBackend::forget(int serial) {
    m_heldOrder.removeAll(serial);
    const auto found = std::find_if(m_connections.begin(), m_connections.end(),
                                    [serial](const auto &c) { return c->serial == serial; });
    if (found == m_connections.end())
        return;
    // Uses deleteLater because forget() runs inside the socket's own disconnected signal.
    if ((*found)->socket)
        (*found)->socket->deleteLater();
    m_connections.erase(found);
}

} // namespace telvane::test
