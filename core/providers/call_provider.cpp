/*
 * Runs the call engine: the constructor wires the phone socket's messages, errors and connection
 * changes and the heartbeat, idle, duration and summary timers, then loads the stored identity.
 * Every state change goes through update, which copies the state with the given changes and
 * publishes it unless the engine was disposed. Loading an identity configures the REST client,
 * starts the local socket server, starts heartbeats and idle checks, fetches the agent's name and
 * gateway phone and publishes presence. Awaiting methods hold a QPointer and stop if the engine is
 * destroyed during a wait; signOut and dispose tear the pieces down in order.
 */
#include "call_provider.h"

#include "services/agent_presence_service.h"
#include "services/api_service.h"
#include "services/settings_keys.h"
#include "services/settings_store.h"
#include "services/websocket_service.h"

#include <QDebug>
#include <QPointer>

namespace telvane {

using namespace Qt::StringLiterals;

namespace {

// Used when the stored port does not parse as a number.
constexpr int kDefaultPort = 8765;

// A text member of a JSON record, or none when it is absent, null or not a text.
std::optional<QString> textMember(const nlohmann::ordered_json &record, const char *key) {
    const auto it = record.find(key);
    // A present value that is not a string also gives none.
    if (it == record.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

CallStateNotifier::CallStateNotifier(SettingsStore &settings, DesktopNotifier &notifier,
                                     RealtimeClientHolder &realtime, const Clock &clock,
                                     const Timings &timings,
                                     DesktopWebSocketService::AddressLister listAddresses,
                                     QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_notifier(notifier)
    , m_clock(clock)
    , m_timings(timings) {
    m_presence = std::make_unique<AgentPresenceService>(settings, realtime, timings);
    // Construction counts as activity, so the idle check measures from here until activity is
    // reported.
    m_lastActivity = m_clock.now();
    m_ws = std::make_unique<DesktopWebSocketService>(std::move(listAddresses));
    m_api = std::make_unique<ApiService>(m_clock, m_timings);

    m_state = CallState();

    // Handlers are set before loadIdentity may start the server.
    m_ws->setOnMessage([this](const WsMessage &message) { handleMessage(message); });
    m_ws->setOnError([this](const QString &text) { update({.error = text}); });
    m_ws->setOnConnectionChanged([this](bool connected) { handleConnectionChanged(connected); });

    m_heartbeatTimer.setInterval(m_timings.heartbeatInterval);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &CallStateNotifier::sendHeartbeat);
    m_idleTimer.setInterval(m_timings.idleCheckInterval);
    connect(&m_idleTimer, &QTimer::timeout, this, &CallStateNotifier::checkIdle);
    m_durationTimer.setInterval(m_timings.callDurationTick);
    // Each tick recomputes whole seconds from the answer time instead of adding to a counter.
    connect(&m_durationTimer, &QTimer::timeout, this, [this] {
        if (m_callStartTime)
            update({.callDuration = std::chrono::seconds(m_callStartTime->secsTo(m_clock.now()))});
    });
    // Single-shot: a summary is cleared once after its lifetime unless the timer is restarted.
    m_summaryTimer.setSingleShot(true);
    connect(&m_summaryTimer, &QTimer::timeout, this,
            [this] { update({.clearLastCallSummary = true}); });

    // Not awaited: the coroutine runs until its first wait, then the constructor returns.
    loadIdentity();
}

CallStateNotifier::~CallStateNotifier() = default;

void CallStateNotifier::publish(const CallState &state) {
    // After dispose nothing is stored or signalled.
    if (m_disposed)
        return;
    m_state = state;
    emit stateChanged(m_state);
}

void CallStateNotifier::update(const CallStateChange &changes) {
    publish(m_state.copyWith(changes));
}

bool CallStateNotifier::hasBaseUrl() const {
    return !m_api->baseUrl().isEmpty();
}

QString CallStateNotifier::presenceStatus() const {
    // In a call wins over away, so an away agent in a call reports in_call.
    if (m_state.isInCall)
        return QStringLiteral("in_call");
    if (m_state.isAway)
        return QStringLiteral("away");
    return QStringLiteral("online");
}

QCoro::Task<> CallStateNotifier::loadIdentity() {
    QPointer self = this;
    const QString agentId = m_settings.textOr(QString(settings_keys::agentId));
    const QString baseUrl = m_settings.textOr(QString(settings_keys::apiBaseUrl));
    // Without both a stored agent id and a base URL nothing starts and the engine stays
    // unidentified.
    if (agentId.isEmpty() || baseUrl.isEmpty())
        co_return;

    m_api->configure(baseUrl);
    // Signing in counts as activity; a later sign-in must not start out as away.
    m_lastActivity = m_clock.now();
    // The agent id is published first, so the heartbeats sent once the server runs can name the
    // agent.
    update({.agentId = agentId});
    // A server still running from an earlier sign-in is kept.
    if (!m_state.serverRunning) {
        co_await startServer();
        if (!self)
            co_return;
    }
    startHeartbeat();
    startIdleCheck();

    // An absent agent record leaves name and gateway phone untouched; presence is still published.
    const auto agent = co_await m_api->getAgentInfo(agentId);
    if (!self)
        co_return;
    if (agent) {
        std::optional<QString> gatewayPhone;
        const auto gateway = agent->find("gateway");
        // Only a nested gateway object can supply the phone number.
        if (gateway != agent->end() && gateway->is_object())
            gatewayPhone = textMember(*gateway, "phone_number");
        update({.agentName = textMember(*agent, "name"), .gatewayPhone = gatewayPhone});
    }
    publishPresence();
}

int CallStateNotifier::storedPort() const {
    bool ok = false;
    const int port = m_settings.textOr(QString(settings_keys::wsPort)).toInt(&ok);
    // A stored "9000" gives 9000; empty or non-numeric text gives the default.
    return ok ? port : kDefaultPort;
}

QCoro::Task<> CallStateNotifier::startServer() {
    QPointer self = this;
    const int port = storedPort();
    std::optional<QString> failure;
    try {
        co_await m_ws->startServer(port);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure) {
        // A failed start is shown as an error, and the heartbeat and address publishing are
        // skipped.
        update({.error = u"Failed to start server: "_s + *failure, .serverRunning = false});
        co_return;
    }
    update({.serverRunning = true, .clearError = true});
    // With the server running, a heartbeat can go out even outside a call.
    sendHeartbeat();
    publishDesktopAddress(port);
}

QCoro::Task<> CallStateNotifier::stopServer() {
    QPointer self = this;
    co_await m_ws->stopServer();
    if (!self)
        co_return;
    // The connection and gateway are dropped from the state before the offline report.
    update({.isConnected = false, .serverRunning = false, .clearGateway = true});
    if (m_state.isIdentified() && hasBaseUrl())
        co_await m_api->sendOffline(*m_state.agentId);
}

QCoro::Task<> CallStateNotifier::publishDesktopAddress(int port) {
    QPointer self = this;
    try {
        const QString gatewayId = m_settings.textOr(QString(settings_keys::connectedGatewayId));
        // Nothing to publish until a gateway id was stored by a hello and a base URL is set.
        if (gatewayId.isEmpty() || !hasBaseUrl())
            co_return;
        const std::optional<QString> address = co_await m_ws->getLocalAddresses();
        if (!self || !address)
            co_return;
        co_await m_api->updateDesktopWsUrl(gatewayId,
                                           u"ws://"_s + *address + u':' + QString::number(port));
    } catch (const std::exception &e) {
        qDebug().noquote() << u"Could not update desktop WS URL: "_s + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> CallStateNotifier::handleHello(WsMessage message) {
    QPointer self = this;
    // A hello without a gateway id is ignored.
    if (!message.gatewayId)
        co_return;
    const QString gatewayId = *message.gatewayId;
    update({.gatewayId = gatewayId});
    // Stored so publishDesktopAddress can find the gateway when the server starts again.
    m_settings.setText(QString(settings_keys::connectedGatewayId), gatewayId);

    const auto gateway = co_await m_api->getGatewayInfo(gatewayId);
    if (!self)
        co_return;
    if (gateway) {
        const std::optional<QString> phone = textMember(*gateway, "phone_number");
        update({.gatewayPhone = phone});
        // An absent phone is stored as empty text.
        m_settings.setText(QString(settings_keys::gatewayPhone), phone.value_or(QString()));
    }

    const int port = storedPort();
    const std::optional<QString> address = co_await m_ws->getLocalAddresses();
    if (!self)
        co_return;
    if (address) {
        // Records the socket's address for this gateway; with no local address this step is
        // skipped.
        co_await m_api->updateDesktopWsUrl(gatewayId,
                                           u"ws://"_s + *address + u':' + QString::number(port));
        if (!self)
            co_return;
    }
    publishPresence();
}

void CallStateNotifier::handleConnectionChanged(bool connected) {
    // Published on both connect and disconnect before anything else.
    update({.isConnected = connected});
    if (connected)
        return;

    // Losing the phone ends a live call as failed, while a ring takes the normal missed or
    // unanswered path, including the short-ring hold.
    if (m_state.isInCall || m_state.isRinging) {
        const qint64 talkTime = m_callStartTime ? m_callStartTime->secsTo(m_clock.now()) : 0;
        endCall(m_state.callId.value_or(QString()), talkTime, m_state.isInCall);
    }
    // The gateway is reported offline, then cleared from the state.
    if (m_state.gatewayId)
        m_api->setGatewayOffline(*m_state.gatewayId);
    update({.clearGateway = true});
}

void CallStateNotifier::startHeartbeat() {
    // One heartbeat goes out at once, then one per interval.
    m_heartbeatTimer.stop();
    sendHeartbeat();
    m_heartbeatTimer.start();
}

void CallStateNotifier::stopHeartbeat() {
    m_heartbeatTimer.stop();
}

void CallStateNotifier::sendHeartbeat() {
    // Needs an identity, a base URL and either a running server or a live call.
    if (!m_state.isIdentified() || !hasBaseUrl() || !(m_state.serverRunning || m_state.isInCall))
        return;
    const bool inCall = m_state.isInCall;
    // Start time and caller are sent only during a call.
    m_api->sendHeartbeat(*m_state.agentId, presenceStatus(), m_state.gatewayId,
                         inCall ? m_callStartTime : std::nullopt,
                         inCall ? m_state.callerNumber : std::nullopt);
}

void CallStateNotifier::publishPresence() {
    if (!m_state.isIdentified())
        return;
    const bool inCall = m_state.isInCall;
    // The presence service gets a full snapshot each time, not only the changed fields.
    m_presence->start(AgentPresenceSnapshot{
        .agentId = *m_state.agentId,
        .name = m_state.agentName,
        .status = presenceStatus(),
        .gatewayId = m_state.gatewayId,
        .inCallSince = inCall ? m_callStartTime : std::nullopt,
        .currentCallerNumber = inCall ? m_state.callerNumber : std::nullopt,
    });
}

void CallStateNotifier::startIdleCheck() {
    m_idleTimer.stop();
    m_idleTimer.start();
}

void CallStateNotifier::checkIdle() {
    // Never marks away during a call or before sign-in.
    if (m_state.isInCall || !m_state.isIdentified())
        return;
    // If awayAfter were five minutes, activity four minutes ago keeps the agent online and six
    // minutes ago marks away.
    if (m_lastActivity.msecsTo(m_clock.now()) < m_timings.awayAfter.count())
        return;
    // Already away: nothing is republished on later ticks.
    if (m_state.isAway)
        return;
    update({.isAway = true});
    publishPresence();
}

void CallStateNotifier::reportActivity() {
    // Only moves the idle start; clearing away needs dismissAway.
    m_lastActivity = m_clock.now();
}

void CallStateNotifier::dismissAway() {
    m_lastActivity = m_clock.now();
    update({.isAway = false});
    publishPresence();
    sendHeartbeat();
}

QCoro::Task<> CallStateNotifier::signOut() {
    QPointer self = this;
    // Timers stop first, so no heartbeat or idle check runs during the waits below.
    m_durationTimer.stop();
    stopHeartbeat();
    m_idleTimer.stop();

    co_await m_presence->stop();
    if (!self)
        co_return;
    // Gateway offline, then agent offline, then the server stops; each step returns early if the
    // engine is gone.
    if (m_state.gatewayId && hasBaseUrl()) {
        co_await m_api->setGatewayOffline(*m_state.gatewayId);
        if (!self)
            co_return;
    }
    if (m_state.isIdentified() && hasBaseUrl()) {
        co_await m_api->sendOffline(*m_state.agentId);
        if (!self)
            co_return;
    }
    co_await m_ws->stopServer();
    if (!self)
        co_return;
    // Ends with a fresh default state, dropping the identity and any call.
    publish(CallState());
}

void CallStateNotifier::dispose() {
    m_durationTimer.stop();
    m_summaryTimer.stop();
    stopHeartbeat();
    m_idleTimer.stop();
    // Nothing here is awaited; the presence stop and offline report are only started.
    m_presence->stop();
    if (m_state.isIdentified() && hasBaseUrl())
        m_api->sendOffline(*m_state.agentId);
    m_api->dispose();
    m_ws->dispose();
    // Set last: from now on publish and handleMessage ignore all input.
    m_disposed = true;
}

void CallStateNotifier::setBringWindowToFront(std::function<void()> bringToFront) {
    // A ring raises the window only once this callback is set.
    m_bringWindowToFront = std::move(bringToFront);
}

} // namespace telvane
