/*
 * Publishes the agent's status on a shared realtime presence channel. ensureInitialized creates
 * the client in the RealtimeClientHolder at most once per run. start then joins a channel keyed by
 * the agent id and subscribes. handleStatus marks the channel subscribed and tracks the newest
 * snapshot; any other status clears that mark and arms a single-shot retry that calls start with
 * the kept snapshot. update tracks only while subscribed, and otherwise just keeps the snapshot;
 * stop cancels the retry, untracks and removes the channel.
 */
#include "services/agent_presence_service.h"

#include "services/realtime/realtime_client_holder.h"
#include "services/settings_keys.h"
#include "services/settings_store.h"

#include <QDebug>
#include <QStringList>

namespace telvane {

namespace {

const QString channelName = QStringLiteral("agents:presence");
const QString logPrefix = QStringLiteral("AgentPresenceService: ");

void log(const QString &text) {
    qDebug().noquote() << logPrefix + text;
}

// The payload as "{key: value, ...}" for the log.
QString keyValueForm(const nlohmann::ordered_json &payload) {
    QStringList entries;
    for (const auto &[key, value] : payload.items()) {
        // Strings are shown bare and other values as JSON, so {"agent_id":"a1","n":1} logs as
        // {agent_id: a1, n: 1}.
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        entries << QString::fromStdString(key) + QStringLiteral(": ") +
                       QString::fromStdString(text);
    }
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

AgentPresenceService::AgentPresenceService(SettingsStore &settings, RealtimeClientHolder &realtime,
                                           const Timings &timings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_realtime(realtime)
    , m_timings(timings) {
    m_retryTimer.setSingleShot(true);
    // The retry hands start the newest snapshot kept by start, update or handleStatus; with none
    // kept it does nothing.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_latest)
            start(*m_latest);
    });
}

QCoro::Task<bool> AgentPresenceService::ensureInitialized() {
    RealtimeClientHolder &realtime = m_realtime;
    if (realtime.client)
        co_return true;
    // A failed or credential-less first attempt is final for the run: later calls return false
    // without trying again.
    if (realtime.setupAttempted)
        co_return false;
    // Set before the await, so a second caller arriving during set-up returns false instead of
    // creating a second client.
    realtime.setupAttempted = true;

    const QString url = m_settings.textOr(QString(settings_keys::supabaseUrl));
    const QString anonKey = m_settings.textOr(QString(settings_keys::supabaseAnonKey));
    if (url.isEmpty() || anonKey.isEmpty()) {
        log(QStringLiteral("no Supabase creds — staying inert (legacy heartbeat will run)"));
        co_return false;
    }
    try {
        // The client lives in the holder, not in this service, so other users of the holder share
        // it.
        realtime.client = co_await RealtimeClient::setUp(url, anonKey, m_timings);
    } catch (const std::exception &error) {
        log(QStringLiteral("Supabase.initialize failed: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
    log(QStringLiteral("Supabase initialized for Realtime"));
    co_return true;
}

QCoro::Task<> AgentPresenceService::start(AgentPresenceSnapshot snapshot) {
    QPointer self = this;
    const bool ready = co_await ensureInitialized();
    // The service may have been destroyed while set-up was awaited; nothing of it is touched then.
    if (!self || !ready)
        co_return;
    if (!m_channel) {
        m_latest = snapshot;
        RealtimeChannel *channel =
            m_realtime.client->channel(channelName, {.presenceKey = snapshot.agentId});
        m_channel = channel;
        // A channel that stop() has already let go of must not change this service's state.
        channel->subscribe(
            [self, channel](RealtimeChannel::Status status, const std::optional<QString> &error) {
                if (self && self->m_channel == channel)
                    self->handleStatus(status, error);
            });
        co_return;
    }
    // A start on an existing channel only replaces the kept snapshot and re-tracks it once
    // subscribed.
    m_latest = snapshot;
    if (m_subscribed)
        co_await update(std::move(snapshot));
}

QCoro::Task<> AgentPresenceService::update(AgentPresenceSnapshot snapshot) {
    m_latest = snapshot;
    if (m_channel && m_subscribed)
        co_await track(snapshot.toMap());
}

QCoro::Task<> AgentPresenceService::stop() {
    m_retryTimer.stop();
    // Clearing m_channel first makes the subscribe callback's m_channel == channel test fail from
    // here on.
    const QPointer<RealtimeChannel> channel = std::exchange(m_channel, nullptr);
    m_subscribed = false;
    if (!channel)
        co_return;
    // Taken before the await; if the client is gone by the time untrack ends, removal is skipped.
    const QPointer<RealtimeClient> client = m_realtime.client.get();
    const PushResult untracked = co_await channel->untrack();
    if (!untracked.ok)
        log(QStringLiteral("stop failed: ") + untracked.error);
    // The channel is removed even when the untrack failed, so it stops re-joining.
    if (client)
        co_await client->removeChannel(channel);
}

void AgentPresenceService::handleStatus(RealtimeChannel::Status status,
                                        const std::optional<QString> &error) {
    log(QStringLiteral("channel status=") + statusName(status) + QStringLiteral(" err=") +
        error.value_or(QStringLiteral("null")));
    if (status == RealtimeChannel::Status::Subscribed) {
        // Tracking the kept snapshot here is how a snapshot given to update before the
        // subscription finally goes out.
        m_subscribed = true;
        if (m_latest)
            track(m_latest->toMap());
        return;
    }
    // Every other status counts as lost: updates stop tracking until the next Subscribed status.
    m_subscribed = false;
    m_retryTimer.start(m_timings.presenceRetry);
}

QCoro::Task<> AgentPresenceService::track(nlohmann::ordered_json payload) {
    if (!m_channel)
        co_return;
    QPointer self = this;
    const PushResult result = co_await m_channel->track(payload);
    // Only the log line follows the await, and it is skipped when the service no longer exists.
    if (!self)
        co_return;
    if (result.ok)
        log(QStringLiteral("tracked ") + keyValueForm(payload));
    else
        log(QStringLiteral("track failed: ") + result.error);
}

} // namespace telvane
