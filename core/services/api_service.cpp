/*
 * Wraps the backend's JSON HTTP API. Every call goes through request: it builds the address from
 * the base URL, path and form-encoded query, and sends it through a network manager created on
 * first use, with a time limit on connecting only. The reply becomes an optional JSON object;
 * every failure writes m_lastError and a log line, and a success clears it. write drops the answer
 * for commands. The history readers turn "data" into Call values and throw FormatError on a bad
 * shape.
 */
#include "services/api_service.h"

#include "format_error.h"
#include "utc_form.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <limits>

namespace telvane {

namespace {

using Json = ApiService::Json;

const QString notConfiguredText = QStringLiteral("API base URL not configured");
const QString statusLogPrefix = QStringLiteral("API error: ");
const QString networkLogPrefix = QStringLiteral("API request failed: ");

std::string utf8(const QString &text) {
    return text.toStdString();
}

// An empty text counts as absent, so optional fields holding "" are left out of bodies and
// queries.
bool given(const std::optional<QString> &text) {
    return text && !text->isEmpty();
}

// Outside text placed into a path becomes exactly one segment: "/", "?", "#" and the like are
// escaped so an id can never address another resource.
QString segment(const QString &text) {
    // With no characters exempted, only unreserved ones survive: "a/b?c" becomes "a%2Fb%3Fc".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString agentPath(const QString &agentId) {
    return QStringLiteral("/api/agents/") + segment(agentId);
}

QString gatewayPath(const QString &gatewayId) {
    return QStringLiteral("/api/gateways/") + segment(gatewayId);
}

QString callPath(const QString &callId) {
    return QStringLiteral("/api/calls/") + segment(callId);
}

// "." and ".." would be resolved away by the URL handling or the server, and cannot be escaped
// out of that (an escaped dot is a dot again), so such a path is never sent.
bool hasDotSegment(const QString &path) {
    // "." is unreserved and passes segment() unchanged, so an agent id of ".." gives
    // "/api/agents/..", which splits into "", "api", "agents", ".." and is refused here.
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

// Form encoding: unreserved characters kept, a space as "+", every other byte as %XX.
QByteArray formEncode(const QString &text) {
    // '%' itself is escaped as %25, so %20 in the result can only stand for a space.
    return text.toUtf8().toPercentEncoding().replace("%20", "+");
}

QByteArray queryText(const QList<std::pair<QString, QString>> &params) {
    QByteArrayList parts;
    for (const auto &[name, value] : params) {
        // An empty value gives the bare name without "=", so {"caller_number", ""}, {"limit",
        // "10"} becomes "caller_number&limit=10".
        parts.append(value.isEmpty() ? formEncode(name)
                                     : formEncode(name) + '=' + formEncode(value));
    }
    return parts.join('&');
}

std::optional<QString> decodeUtf8(const QByteArray &bytes) {
    // Stateless decodes the whole body in one go; any invalid byte sequence sets hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The message of a failed status: the JSON "error" text when there is one, else the body.
QString statusMessage(const QByteArray &body, const QString &bodyText) {
    // Parsing with exceptions off yields a discarded value for non-JSON, so such bodies fall back
    // to the text. {"error":"no agent"} gives "no agent", while {"error":404} gives the whole
    // body.
    const Json parsed = Json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (parsed.is_object()) {
        const auto error = parsed.find("error");
        if (error != parsed.end() && error->is_string())
            return QString::fromStdString(error->get<std::string>());
    }
    return bodyText;
}

struct Outcome {
    std::optional<Json> answer;
    QString failure; // set when answer is absent
};

Outcome successAnswer(const QByteArray &body) {
    // An empty successful body, such as a 204, counts as an empty object rather than a failure.
    if (body.isEmpty())
        return {Json::object(), {}};
    Json parsed = Json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (parsed.is_discarded())
        return {std::nullopt, QStringLiteral("the response body is not valid JSON")};
    // A top-level array is wrapped as {"data": [...]}, so callsFrom reads both answer shapes the
    // same way.
    if (parsed.is_array())
        return {Json{{"data", std::move(parsed)}}, {}};
    // Scalars such as 42 or "ok" are refused.
    if (!parsed.is_object())
        return {std::nullopt,
                QStringLiteral("the response body is neither a JSON object nor an array")};
    return {std::move(parsed), {}};
}

bool isTransportError(QNetworkReply::NetworkError error) {
    // Codes below 200 are connection and proxy failures; the others stand for HTTP statuses.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// Keeps the backend's order; an entry without "created_at" is dated `readingMoment`.
QList<Call> callsFrom(const std::optional<Json> &answer, const QDateTime &readingMoment) {
    QList<Call> calls;
    // A failed request, a missing "data" key and a null "data" all give an empty list without
    // throwing.
    if (!answer)
        return calls;
    const auto data = answer->find("data");
    if (data == answer->end() || data->is_null())
        return calls;
    if (!data->is_array())
        throw FormatError(QStringLiteral("\"data\" is not an array"));
    for (const Json &element : *data) {
        if (!element.is_object())
            throw FormatError(QStringLiteral("a call in \"data\" is not an object"));
        calls.append(Call::fromJson(element, readingMoment));
    }
    return calls;
}

} // namespace

ApiService::ApiService(const Clock &clock, const Timings &timings, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_connectTimeout(timings.apiConnectTimeout) {}

ApiService::~ApiService() = default;

void ApiService::configure(const QString &url) {
    m_baseUrl = url.endsWith(QLatin1Char('/')) ? url.chopped(1) : url;
}

void ApiService::dispose() {
    // Requests already running hold their own copy of the manager; the next request creates a new
    // one.
    m_http.reset();
}

QString ApiService::now() const {
    return toUtcForm(m_clock.now());
}

void ApiService::failOnNetwork(const QString &path, const QString &description) {
    m_lastError = QStringLiteral("Network error reaching ") + m_baseUrl + path +
                  QStringLiteral(": ") + description;
    qDebug().noquote() << networkLogPrefix + description;
}

void ApiService::failOnStatus(int status, const QString &address, const QString &message) {
    // The address includes the query, so the logged text shows the parameters sent.
    m_lastError = QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(" from ") +
                  address + QStringLiteral(" — ") + message;
    qDebug().noquote() << statusLogPrefix + *m_lastError;
}

QCoro::Task<std::optional<Json>> ApiService::request(QByteArray method, QString path,
                                                     std::optional<Json> body,
                                                     QueryParams queryParams) {
    if (m_baseUrl.isEmpty()) {
        // No network traffic happens without a base URL; the caller only gets nullopt and this
        // text.
        m_lastError = notConfiguredText;
        co_return std::nullopt;
    }

    QString address = m_baseUrl + path;
    if (!queryParams.isEmpty())
        address += QLatin1Char('?') + QString::fromLatin1(queryText(queryParams));
    // StrictMode refuses a malformed address here rather than letting it be corrected silently.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        failOnNetwork(path, url.errorString());
        co_return std::nullopt;
    }
    // Checked on the path only, since the query is form-encoded and cannot change the resource
    // addressed.
    if (hasDotSegment(path)) {
        failOnNetwork(path, QStringLiteral("the path has a \".\" or \"..\" segment"));
        co_return std::nullopt;
    }

    if (!m_http) {
        m_http = std::shared_ptr<QNetworkAccessManager>(
            new QNetworkAccessManager, [](QNetworkAccessManager *http) { http->deleteLater(); });
    }
    // This copy keeps the manager alive across the await, even if dispose resets m_http meanwhile.
    const std::shared_ptr<QNetworkAccessManager> http = m_http;

    QNetworkRequest httpRequest(url);
    httpRequest.setRawHeader("Content-Type", "application/json; charset=utf-8");
    // The connect limit below needs requestSent, which the HTTP/1.1 path reports reliably.
    httpRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        body ? http->sendCustomRequest(httpRequest, method, QByteArray::fromStdString(body->dump()))
             : http->sendCustomRequest(httpRequest, method),
        [](QNetworkReply *r) { r->deleteLater(); });

    // Only connecting is limited in time: the timer stops once the request has gone out, and
    // the answer may then take as long as the server needs.
    bool connectTimedOut = false;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    // The connection ends when the local timer is destroyed with this frame, so the captured
    // reference to connectTimedOut never outlives it.
    connect(&connectTimer, &QTimer::timeout, reply.get(), [&connectTimedOut, r = reply.get()] {
        connectTimedOut = true;
        r->abort();
    });
    connect(reply.get(), &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    connectTimer.start(m_connectTimeout);

    QPointer self = this;
    co_await reply.get();
    if (!self)
        co_return std::nullopt;
    // Needed because requestSent may never fire when the request fails before going out.
    connectTimer.stop();

    // An abort also surfaces as an error, so the flag is tested first to report a timeout instead.
    if (connectTimedOut) {
        failOnNetwork(path, QStringLiteral("Connection timed out"));
        co_return std::nullopt;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    const bool success = status >= 200 && status <= 299;
    // Three network failures: a connection or proxy error, no HTTP status at all, or a 2xx that
    // still carries an error. An ordinary 404 passes here and is reported with its body below.
    if (isTransportError(reply->error()) || !statusAttribute.isValid() ||
        (success && reply->error() != QNetworkReply::NoError)) {
        failOnNetwork(path, reply->errorString());
        co_return std::nullopt;
    }

    const QByteArray bytes = reply->readAll();
    // Decoding comes before the status test, so even an error body must be valid UTF-8.
    const std::optional<QString> text = decodeUtf8(bytes);
    if (!text) {
        failOnNetwork(path, QStringLiteral("the response body is not valid UTF-8"));
        co_return std::nullopt;
    }
    if (!success) {
        // For example, a 404 with {"error":"no agent"} gives "HTTP 404 from <address> — no agent".
        failOnStatus(status, address, statusMessage(bytes, *text));
        co_return std::nullopt;
    }
    Outcome outcome = successAnswer(bytes);
    if (!outcome.answer) {
        failOnNetwork(path, outcome.failure);
        co_return std::nullopt;
    }
    // After a success m_lastError describes nothing, so it always reflects the latest request
    // only.
    m_lastError.reset();
    co_return std::move(outcome.answer);
}

QCoro::Task<> ApiService::write(QByteArray method, QString path, Json body) {
    // The answer is dropped; a failed write shows only in m_lastError and the log.
    co_await request(std::move(method), std::move(path), std::move(body));
}

QCoro::Task<std::optional<Json>> ApiService::signIn(const QString &email) {
    return request("POST", QStringLiteral("/api/agents/signin"), Json{{"email", utf8(email)}});
}

QCoro::Task<std::optional<Json>> ApiService::getAgentInfo(const QString &agentId) {
    return request("GET", agentPath(agentId));
}

QCoro::Task<std::optional<Json>> ApiService::fetchPairingSecret(const QString &agentId) {
    return request("GET", agentPath(agentId) + QStringLiteral("/pairing-secret"));
}

QCoro::Task<> ApiService::sendHeartbeat(const QString &agentId, const QString &status,
                                        const std::optional<QString> &gatewayId,
                                        const std::optional<QDateTime> &inCallSince,
                                        const std::optional<QString> &currentCallerNumber) {
    Json body{{"status", utf8(status)}};
    if (given(gatewayId))
        body["gateway_id"] = utf8(*gatewayId);
    // The call fields are sent only for "in_call"; for other statuses they are ignored, and an
    // invalid time is left out too.
    if (status == QLatin1String("in_call")) {
        if (inCallSince && inCallSince->isValid())
            body["in_call_since"] = utf8(toUtcForm(*inCallSince));
        if (given(currentCallerNumber))
            body["current_caller_number"] = utf8(*currentCallerNumber);
    }
    return write("POST", agentPath(agentId) + QStringLiteral("/heartbeat"), std::move(body));
}

QCoro::Task<> ApiService::sendOffline(const QString &agentId) {
    return write("PATCH", agentPath(agentId),
                 Json{{"status", "offline"}, {"online_since", nullptr}});
}

QCoro::Task<std::optional<Json>> ApiService::getGatewayInfo(const QString &gatewayId) {
    return request("GET", gatewayPath(gatewayId));
}

QCoro::Task<> ApiService::setGatewayOffline(const QString &gatewayId) {
    return write("PATCH", gatewayPath(gatewayId), Json{{"status", "offline"}});
}

QCoro::Task<> ApiService::updateDesktopWsUrl(const QString &gatewayId, const QString &url) {
    return write("PATCH", gatewayPath(gatewayId), Json{{"desktop_ws_url", utf8(url)}});
}

QCoro::Task<> ApiService::insertCall(const Call &call) {
    Json body = call.toJson();
    // Replaces the value in place when the key is there, appends it last otherwise.
    body["started_at"] = utf8(now());
    return write("POST", QStringLiteral("/api/calls"), std::move(body));
}

QCoro::Task<> ApiService::markAnswered(const QString &callId,
                                       const std::optional<QString> &answeredBy) {
    Json body{{"status", "answered"}};
    if (given(answeredBy))
        body["answered_by"] = utf8(*answeredBy);
    return write("PATCH", callPath(callId), std::move(body));
}

QCoro::Task<> ApiService::markEnded(const QString &callId, qint64 durationSeconds) {
    return write("PATCH", callPath(callId),
                 Json{{"status", "ended"},
                      {"ended_at", utf8(now())},
                      {"duration_seconds", durationSeconds}});
}

QCoro::Task<> ApiService::markFailed(const QString &callId, const std::optional<QString> &reason) {
    Json body{{"status", "failed"}, {"ended_at", utf8(now())}};
    if (given(reason))
        body["disconnect_reason"] = utf8(*reason);
    return write("PATCH", callPath(callId), std::move(body));
}

QCoro::Task<> ApiService::markMissed(const QString &callId,
                                     const std::optional<QString> &disconnectReason) {
    // A missed call records a zero duration explicitly.
    Json body{{"status", "missed"}, {"ended_at", utf8(now())}, {"duration_seconds", 0}};
    if (given(disconnectReason))
        body["disconnect_reason"] = utf8(*disconnectReason);
    return write("PATCH", callPath(callId), std::move(body));
}

QCoro::Task<> ApiService::markRejected(const QString &callId) {
    return write("PATCH", callPath(callId),
                 Json{{"status", "rejected"}, {"rejected_by", "agent"}, {"ended_at", utf8(now())}});
}

QCoro::Task<> ApiService::updateCallerNumber(const QString &callId, const QString &callerNumber) {
    return write("PATCH", callPath(callId), Json{{"caller_number", utf8(callerNumber)}});
}

QCoro::Task<> ApiService::saveCallNotes(QString callId, std::optional<QString> disposition,
                                        std::optional<QString> notes) {
    // Starting from an empty object makes the empty() test below meaningful.
    Json body = Json::object();
    if (disposition)
        body["disposition"] = utf8(*disposition);
    if (notes)
        body["notes"] = utf8(*notes);
    // With both absent no request is made and m_lastError is left as it was. A present but empty
    // note is still sent, since given() is not used here.
    if (body.empty())
        co_return;
    co_await write("PATCH", callPath(callId), std::move(body));
}

QCoro::Task<QList<Call>> ApiService::getCallHistory(std::optional<QString> agentId) {
    QueryParams query{{QStringLiteral("limit"), QStringLiteral("50")}};
    if (given(agentId))
        query.append({QStringLiteral("agent_id"), *agentId});
    const std::optional<Json> answer =
        co_await request("GET", QStringLiteral("/api/calls"), std::nullopt, std::move(query));
    // Each entry without "created_at" is dated by the clock read after the answer arrived.
    co_return callsFrom(answer, m_clock.now());
}

QCoro::Task<QList<Call>> ApiService::getTodayCalls(std::optional<QString> agentId) {
    // Not QTime(0, 0): where the clocks skip midnight, the day begins at the end of the gap.
    const QDateTime midnight = m_clock.now().toLocalTime().date().startOfDay();
    // "since" is local midnight converted to UTC, so "today" follows the machine's time zone.
    QueryParams query{{QStringLiteral("since"), toUtcForm(midnight)},
                      {QStringLiteral("limit"), QStringLiteral("200")}};
    if (given(agentId))
        query.append({QStringLiteral("agent_id"), *agentId});
    const std::optional<Json> answer =
        co_await request("GET", QStringLiteral("/api/calls"), std::nullopt, std::move(query));
    co_return callsFrom(answer, m_clock.now());
}

QCoro::Task<QList<Call>> ApiService::getCallerHistory(std::optional<QString> agentId,
                                                      QString callerNumber) {
    // caller_number is sent even when empty, then as the bare name without "=".
    QueryParams query{{QStringLiteral("caller_number"), callerNumber},
                      {QStringLiteral("limit"), QStringLiteral("10")}};
    if (given(agentId))
        query.append({QStringLiteral("agent_id"), *agentId});
    const std::optional<Json> answer = co_await request(
        "GET", QStringLiteral("/api/calls/by-caller"), std::nullopt, std::move(query));
    co_return callsFrom(answer, m_clock.now());
}

QCoro::Task<qint64> ApiService::resolveMissedCalls(QString agentId, QString callerNumber,
                                                   QString resolvingCallId, QDateTime since) {
    Json body{{"caller_number", utf8(callerNumber)},
              {"agent_id", utf8(agentId)},
              {"resolved_by_call_id", utf8(resolvingCallId)},
              {"since", utf8(toUtcForm(since))}};
    const std::optional<Json> answer =
        co_await request("POST", QStringLiteral("/api/calls/resolve-missed"), std::move(body));
    // A failed request counts as zero calls resolved, and so does a missing or null
    // "resolved_count".
    if (!answer)
        co_return 0;
    const auto count = answer->find("resolved_count");
    if (count == answer->end() || count->is_null())
        co_return 0;
    // A non-integer such as 2.5 throws rather than being truncated.
    if (!count->is_number_integer())
        throw FormatError(QStringLiteral("\"resolved_count\" is not an integer"));
    // A positive integer may be held as unsigned, so it is bounded by the qint64 maximum before
    // conversion.
    if (count->is_number_unsigned() &&
        count->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        throw FormatError(QStringLiteral("\"resolved_count\" is out of range"));
    co_return count->get<qint64>();
}

} // namespace telvane
