#pragma once

#include "services/realtime/pending_reply.h"
#include "services/realtime/send_window.h"
#include "timings.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace telvane {

class RealtimeClient;
struct RealtimeFrame;

// The join options of a channel, sent as its "config".
struct RealtimeChannelOptions {
    QString presenceKey;
    bool broadcastAck = false;
    bool broadcastSelf = false;
    bool presenceEnabled = false;
    bool isPrivate = false;
};

// One channel of a RealtimeClient: joins, re-joins with back-off, and tracks a presence payload.
// Created and removed only through its client.
class RealtimeChannel final : public QObject {
    Q_OBJECT
public:
    enum class Status { Subscribed, ChannelError, Closed, TimedOut };
    using StatusCallback = std::function<void(Status, const std::optional<QString> &error)>;

    ~RealtimeChannel() override;

    const QString &name() const { return m_name; }
    std::string topic() const;

    // Joins now or as soon as the connection is open, and keeps re-joining after every loss.
    // Every successful (re)join reports Subscribed.
    void subscribe(StatusCallback onStatus);

    // Replaces this client's presence payload. At most the configured number of tracks reach
    // the server per window; beyond that only the latest payload waits and is sent once the
    // window allows, and a waiting payload that a newer one replaces ends as superseded.
    QCoro::Task<PushResult> track(nlohmann::ordered_json payload);
    // Removes this client's presence payload. Not joined means nothing is tracked: succeeds.
    QCoro::Task<PushResult> untrack();

private:
    friend class RealtimeClient;
    enum class State { Closed, Joining, Joined, Errored, Leaving };

    RealtimeChannel(RealtimeClient &client, QString name, RealtimeChannelOptions options,
                    const Timings &timings);

    void handleFrame(const RealtimeFrame &frame);
    void handleSocketOpen();
    void handleSocketLost();
    QCoro::Task<PushResult> leave();

    void join();
    void handleJoinReply(const nlohmann::ordered_json &payload);
    void handleJoinTimeout();
    void loseJoin(Status status, const std::optional<QString> &error);
    void scheduleRejoin();
    void report(Status status, const std::optional<QString> &error);

    void send(const std::string &event, nlohmann::ordered_json payload,
              const std::shared_ptr<PendingReply> &reply);
    void finishPush(const std::string &ref, PushResult result);
    void failPushes(const QString &why);
    void sendMergedTrack();

    struct MergedTrack {
        nlohmann::ordered_json body;
        std::shared_ptr<PendingReply> reply;
    };

    RealtimeClient &m_client;
    QString m_name;
    RealtimeChannelOptions m_options;
    std::chrono::milliseconds m_pushTimeout;
    std::vector<std::chrono::milliseconds> m_rejoinBackoff;
    StatusCallback m_onStatus;
    State m_state = State::Closed;
    std::string m_joinRef;
    int m_rejoinAttempts = 0;
    QTimer m_joinTimer;
    QTimer m_rejoinTimer;
    QTimer m_trackTimer;
    SendWindow m_trackWindow;
    std::optional<MergedTrack> m_mergedTrack;
    std::map<std::string, std::shared_ptr<PendingReply>> m_inFlight;
};

// The status as the presence log names it: "subscribed", "channelError", "closed", "timedOut".
QString statusName(RealtimeChannel::Status status);

} // namespace telvane
