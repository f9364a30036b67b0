#pragma once

#include "call.h"
#include "clock.h"
#include "timings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace telvane {

// The program's only client of the backend web API. Network and HTTP failures never raise:
// reads answer none, an empty list or 0, writes just complete, and the reason is kept in
// lastError(). Only malformed list and count answers raise (FormatError or Call's own error).
//
// Optional texts count as given when present and not empty, except in saveCallNotes where an
// empty text is sent.
class ApiService : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit ApiService(const Clock &clock = Clock::system(), const Timings &timings = {},
                        QObject *parent = nullptr);
    ~ApiService() override;

    void configure(const QString &url);
    const QString &baseUrl() const { return m_baseUrl; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    // Releases the HTTP client. Requests under way still finish; the client and its idle
    // connections go once the last of them has.
    void dispose();

    QCoro::Task<std::optional<Json>> signIn(const QString &email);
    QCoro::Task<std::optional<Json>> getAgentInfo(const QString &agentId);
    QCoro::Task<std::optional<Json>> fetchPairingSecret(const QString &agentId);
    QCoro::Task<> sendHeartbeat(const QString &agentId, const QString &status,
                                const std::optional<QString> &gatewayId = std::nullopt,
                                const std::optional<QDateTime> &inCallSince = std::nullopt,
                                const std::optional<QString> &currentCallerNumber = std::nullopt);
    QCoro::Task<> sendOffline(const QString &agentId);

    QCoro::Task<std::optional<Json>> getGatewayInfo(const QString &gatewayId);
    QCoro::Task<> setGatewayOffline(const QString &gatewayId);
    QCoro::Task<> updateDesktopWsUrl(const QString &gatewayId, const QString &url);

    QCoro::Task<> insertCall(const Call &call);
    QCoro::Task<> markAnswered(const QString &callId,
                               const std::optional<QString> &answeredBy = std::nullopt);
    QCoro::Task<> markEnded(const QString &callId, qint64 durationSeconds);
    QCoro::Task<> markFailed(const QString &callId,
                             const std::optional<QString> &reason = std::nullopt);
    QCoro::Task<> markMissed(const QString &callId,
                             const std::optional<QString> &disconnectReason = std::nullopt);
    QCoro::Task<> markRejected(const QString &callId);
    QCoro::Task<> updateCallerNumber(const QString &callId, const QString &callerNumber);
    // Sends only the values that are present, an empty text included; nothing at all when
    // both are absent.
    QCoro::Task<> saveCallNotes(QString callId, std::optional<QString> disposition,
                                std::optional<QString> notes);

    QCoro::Task<QList<Call>> getCallHistory(std::optional<QString> agentId = std::nullopt);
    QCoro::Task<QList<Call>> getTodayCalls(std::optional<QString> agentId = std::nullopt);
    QCoro::Task<QList<Call>> getCallerHistory(std::optional<QString> agentId, QString callerNumber);
    // Answers how many missed calls from the number the backend marked resolved.
    QCoro::Task<qint64> resolveMissedCalls(QString agentId, QString callerNumber,
                                           QString resolvingCallId, QDateTime since);

private:
    using QueryParams = QList<std::pair<QString, QString>>;

    QCoro::Task<std::optional<Json>> request(QByteArray method, QString path,
                                             std::optional<Json> body = std::nullopt,
                                             QueryParams queryParams = {});
    QCoro::Task<> write(QByteArray method, QString path, Json body);
    void failOnNetwork(const QString &path, const QString &description);
    void failOnStatus(int status, const QString &address, const QString &message);
    QString now() const;

    const Clock &m_clock;
    std::chrono::milliseconds m_connectTimeout;
    QString m_baseUrl;
    std::optional<QString> m_lastError;
    // Shared with the requests under way, so that dispose() or the end of this service
    // never cuts them off.
    std::shared_ptr<QNetworkAccessManager> m_http;
};

} // namespace telvane
