#pragma once

#include "call.h"
#include "clock.h"
#include "providers/call_state.h"
#include "services/websocket_service.h"
#include "timings.h"
#include "ws_message.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace telvane {

class AgentPresenceService;
class ApiService;
class DesktopNotifier;
struct RealtimeClientHolder;
class SettingsStore;

// The call engine: the one owner of the live CallState. It turns the phone's events and the
// agent's commands into new states, phone commands and call-log writes, and keeps the agent's
// heartbeat, presence and away status. Every new state is announced by stateChanged.
class CallStateNotifier final : public QObject {
    Q_OBJECT
public:
    CallStateNotifier(SettingsStore &settings, DesktopNotifier &notifier,
                      RealtimeClientHolder &realtime, const Clock &clock, const Timings &timings,
                      DesktopWebSocketService::AddressLister listAddresses =
                          DesktopWebSocketService::systemAddresses,
                      QObject *parent = nullptr);
    ~CallStateNotifier() override;

    const CallState &state() const { return m_state; }

    // Life cycle
    // Reads the stored identity and, when there is one, starts serving for that agent. Runs at
    // creation; run it again after a sign-in in the same session.
    QCoro::Task<> loadIdentity();
    QCoro::Task<> startServer();
    QCoro::Task<> stopServer();
    void reportActivity();
    void dismissAway();
    QCoro::Task<> signOut();
    void dispose();

    // The UI shows, un-minimises and focuses the main window; may throw std::exception.
    void setBringWindowToFront(std::function<void()> bringToFront);

    // Agent commands
    void answerCall();
    void rejectCall();
    void hangupCall();
    void toggleMute();
    void dialNumber(const QString &number);
    void dialMissedCallback(const QString &number);
    void cancelOutboundCall();

    // Post-call
    QCoro::Task<> saveCallNotes(QString callId, std::optional<QString> disposition = {},
                                std::optional<QString> notes = {});
    void clearLastCallSummary();
    void extendSummaryTimeout();
    QCoro::Task<QList<Call>> fetchCallerHistory(QString callerNumber,
                                                std::optional<QString> agentId = {});

signals:
    void stateChanged(const telvane::CallState &state);

private:
    void publish(const CallState &state);
    void update(const CallStateChange &changes);
    bool hasBaseUrl() const;
    QString presenceStatus() const;

    // Life cycle
    int storedPort() const;
    QCoro::Task<> publishDesktopAddress(int port);
    QCoro::Task<> handleHello(WsMessage message);
    void handleConnectionChanged(bool connected);
    void startHeartbeat();
    void stopHeartbeat();
    void sendHeartbeat();
    void publishPresence();
    void startIdleCheck();
    void checkIdle();

    // Call events
    void handleMessage(const WsMessage &message);
    void handleRinging(const WsMessage &message);
    void handleAnswered(const WsMessage &message);
    void handleDialFailed(const WsMessage &message);
    void handleMissedWhileBusy(const WsMessage &message);
    void endCall(const QString &callId, std::optional<qint64> duration, bool failed = false,
                 std::optional<QString> failureReason = {});
    void holdShortMissedRing(const std::optional<QString> &callId, const QDateTime &ringStart);
    QCoro::Task<> logRingingCall(Call call);
    QCoro::Task<> showIncomingCallToast(QString callerNumber);
    void bringWindowToFront();
    QCoro::Task<> autoResolveMissedCalls(QString agentId, QString callerNumber, QString callId);
    QCoro::Task<> logMissedWhileBusy(Call call);
    void startSummaryTimer(std::chrono::milliseconds lifetime);

    SettingsStore &m_settings;
    DesktopNotifier &m_notifier;
    const Clock &m_clock;
    const Timings m_timings;

    std::unique_ptr<AgentPresenceService> m_presence;
    std::unique_ptr<DesktopWebSocketService> m_ws;
    std::unique_ptr<ApiService> m_api;
    CallState m_state;

    QTimer m_heartbeatTimer;
    QTimer m_idleTimer;
    QTimer m_durationTimer;
    QTimer m_summaryTimer;
    std::optional<QDateTime> m_callStartTime;
    std::optional<QDateTime> m_ringStartTime;
    QDateTime m_lastActivity;

    std::function<void()> m_bringWindowToFront;
    bool m_disposed = false;
};

} // namespace telvane
