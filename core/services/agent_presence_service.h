#pragma once

#include "services/agent_presence_snapshot.h"
#include "services/realtime/realtime_channel.h"
#include "timings.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

namespace telvane {

class SettingsStore;
struct RealtimeClientHolder;

// Announces the agent's live status on the shared realtime presence channel. Optional: without
// stored credentials it stays inert for the run. Never reports a failure to its caller; every
// failure ends in one log line.
class AgentPresenceService final : public QObject {
    Q_OBJECT
public:
    AgentPresenceService(SettingsStore &settings, RealtimeClientHolder &realtime,
                         const Timings &timings, QObject *parent = nullptr);

    // Sets the shared client up on first use, at most once per run; true when it is ready.
    QCoro::Task<bool> ensureInitialized();
    // Publishes a snapshot, joining the channel on first use.
    QCoro::Task<> start(AgentPresenceSnapshot snapshot);
    // Re-tracks a snapshot on the joined channel, or keeps it for the next subscription.
    QCoro::Task<> update(AgentPresenceSnapshot snapshot);
    // Leaves the channel; the next start joins a fresh one.
    QCoro::Task<> stop();

private:
    void handleStatus(RealtimeChannel::Status status, const std::optional<QString> &error);
    QCoro::Task<> track(nlohmann::ordered_json payload);

    SettingsStore &m_settings;
    RealtimeClientHolder &m_realtime;
    Timings m_timings;
    QPointer<RealtimeChannel> m_channel;
    std::optional<AgentPresenceSnapshot> m_latest;
    bool m_subscribed = false;
    QTimer m_retryTimer;
};

} // namespace telvane
