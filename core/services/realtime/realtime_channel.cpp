/*
 * Drives one realtime channel over its client's socket: join, presence track and untrack, leave,
 * and re-join after errors. Every push gets a ref and a PendingReply held in m_inFlight until one
 * of three things settles it: a phx_reply with that ref, its timeout, or the loss of the join.
 * Frames carrying an older joinRef are ignored, so replies to an abandoned join never touch the
 * current one. State moves from Joining to Joined, falls to Errored on error, close, timeout or
 * socket loss, and becomes Leaving on leave().
 */
#include "services/realtime/realtime_channel.h"

#include "services/realtime/realtime_client.h"
#include "services/realtime/realtime_frame.h"

#include <algorithm>

namespace telvane {

namespace {

using nlohmann::ordered_json;

// Every frame of the channel carries this prefix plus the name as its topic; a channel named
// "lobby" uses "realtime:lobby".
const std::string topicPrefix = "realtime:";

ordered_json joinPayload(const RealtimeChannelOptions &options) {
    return {{"config",
             {{"broadcast", {{"ack", options.broadcastAck}, {"self", options.broadcastSelf}}},
              {"presence",
               {{"key", options.presenceKey.toStdString()}, {"enabled", options.presenceEnabled}}},
              {"postgres_changes", ordered_json::array()},
              {"private", options.isPrivate}}}};
}

// The reason a reply gives, or the reply itself when it names none.
QString replyError(const ordered_json &payload) {
    const auto response = payload.find("response");
    if (response != payload.end() && response->is_object()) {
        const auto reason = response->find("reason");
        if (reason != response->end() && reason->is_string())
            return QString::fromStdString(reason->get<std::string>());
    }
    return QString::fromStdString(payload.dump());
}

// Success only when status is exactly the string "ok"; a missing status or any other value fails
// with the reply's reason.
PushResult resultOf(const ordered_json &payload) {
    const auto status = payload.find("status");
    if (status != payload.end() && *status == "ok")
        return PushResult::success();
    return PushResult::failure(replyError(payload));
}

} // namespace

QString statusName(RealtimeChannel::Status status) {
    switch (status) {
    case RealtimeChannel::Status::Subscribed:
        return QStringLiteral("subscribed");
    case RealtimeChannel::Status::ChannelError:
        return QStringLiteral("channelError");
    case RealtimeChannel::Status::Closed:
        return QStringLiteral("closed");
    case RealtimeChannel::Status::TimedOut:
        return QStringLiteral("timedOut");
    }
    return {};
}

RealtimeChannel::RealtimeChannel(RealtimeClient &client, QString name,
                                 RealtimeChannelOptions options, const Timings &timings)
    : QObject(&client)
    , m_client(client)
    , m_name(std::move(name))
    , m_options(std::move(options))
    , m_pushTimeout(timings.realtimePushTimeout)
    , m_rejoinBackoff(timings.realtimeRejoinBackoff)
    , m_trackWindow(timings.realtimeTracksPerWindow, timings.realtimeTrackWindow) {
    m_joinTimer.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
    m_trackTimer.setSingleShot(true);
    connect(&m_joinTimer, &QTimer::timeout, this, &RealtimeChannel::handleJoinTimeout);
    // A rejoin firing while the socket is down does nothing here; handleSocketOpen joins instead
    // once the client reconnects.
    connect(&m_rejoinTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Errored && m_client.isConnected())
            join();
    });
    connect(&m_trackTimer, &QTimer::timeout, this, &RealtimeChannel::sendMergedTrack);
}

RealtimeChannel::~RealtimeChannel() {
    failPushes(QStringLiteral("channel removed"));
}

std::string RealtimeChannel::topic() const {
    return topicPrefix + m_name.toStdString();
}

// While the socket is not open the channel stays Joining, and the client's handleConnected later
// calls handleSocketOpen, which sends the join.
void RealtimeChannel::subscribe(StatusCallback onStatus) {
    m_onStatus = std::move(onStatus);
    m_state = State::Joining;
    if (m_client.isConnected())
        join();
    else
        m_client.ensureConnected();
}

// A payload already waiting is replaced and its reply fails as superseded. Otherwise the payload
// is sent at once if the window has room, or else it waits with the timer set to when room
// returns. With a limit of 2, two quick tracks go out, a third waits, and a fourth replaces the
// third.
QCoro::Task<PushResult> RealtimeChannel::track(nlohmann::ordered_json payload) {
    if (m_state != State::Joined)
        co_return PushResult::failure(QStringLiteral("channel not joined"));
    ordered_json body = {{"type", "presence"}, {"event", "track"}, {"payload", std::move(payload)}};
    auto reply = std::make_shared<PendingReply>();
    if (m_mergedTrack) {
        // The waiting payload never reaches the server: this newer one takes its place.
        std::exchange(m_mergedTrack, MergedTrack{.body = std::move(body), .reply = reply})
            ->reply->finish(PushResult::failure(QStringLiteral("superseded by a newer payload")));
    } else if (m_trackWindow.hasRoom()) {
        m_trackWindow.record();
        send("presence", std::move(body), reply);
    } else {
        m_mergedTrack = MergedTrack{.body = std::move(body), .reply = reply};
        m_trackTimer.start(m_trackWindow.untilRoom());
    }
    co_return co_await waitFor(reply);
}

QCoro::Task<PushResult> RealtimeChannel::untrack() {
    if (m_state != State::Joined)
        co_return PushResult::success();
    // Leaving presence must not wait for the window: it is sent at once and a merged track
    // still waiting would only undo it.
    m_trackTimer.stop();
    if (m_mergedTrack) {
        std::exchange(m_mergedTrack, std::nullopt)
            ->reply->finish(PushResult::failure(QStringLiteral("superseded by untrack")));
    }
    // Counted in the window despite skipping the room check, so tracks that follow still see it
    // toward the limit.
    m_trackWindow.record();
    auto reply = std::make_shared<PendingReply>();
    send("presence", {{"type", "presence"}, {"event", "untrack"}}, reply);
    co_return co_await waitFor(reply);
}

// Becoming Leaving first stops the timers and makes later phx_error or phx_close frames ignored.
// phx_leave goes out only for a live join on an open connection; otherwise the leave succeeds at
// once.
QCoro::Task<PushResult> RealtimeChannel::leave() {
    const bool live = m_state == State::Joined || m_state == State::Joining;
    m_state = State::Leaving;
    m_joinTimer.stop();
    m_rejoinTimer.stop();
    m_trackTimer.stop();
    if (!live || m_joinRef.empty() || !m_client.isConnected())
        co_return PushResult::success();
    auto reply = std::make_shared<PendingReply>();
    send("phx_leave", ordered_json::object(), reply);
    co_return co_await waitFor(reply);
}

void RealtimeChannel::handleFrame(const RealtimeFrame &frame) {
    if (frame.joinRef && *frame.joinRef != m_joinRef)
        return; // from an earlier join of this channel
    if (frame.event == "phx_reply") {
        if (frame.ref == m_joinRef && m_state == State::Joining)
            handleJoinReply(frame.payload);
        else if (frame.ref)
            finishPush(*frame.ref, resultOf(frame.payload));
    } else if (frame.event == "phx_error") {
        // The rejoin is scheduled before loseJoin reports, so a status callback that reacts by
        // leaving stops that timer rather than one started after it.
        if (m_state == State::Joined || m_state == State::Joining) {
            scheduleRejoin();
            loseJoin(Status::ChannelError, std::nullopt);
        }
    } else if (frame.event == "phx_close") {
        if (m_state == State::Joined || m_state == State::Joining) {
            scheduleRejoin();
            loseJoin(Status::Closed, std::nullopt);
        }
    }
}

// A channel still waiting to join or re-join sends its join as soon as the socket opens instead of
// waiting out the back-off.
void RealtimeChannel::handleSocketOpen() {
    if (m_state == State::Joining || m_state == State::Errored) {
        m_rejoinTimer.stop();
        join();
    }
}

// No re-join is scheduled here; the next socket open triggers it through handleSocketOpen.
void RealtimeChannel::handleSocketLost() {
    m_rejoinTimer.stop();
    if (m_state == State::Joined || m_state == State::Joining)
        loseJoin(Status::ChannelError, QStringLiteral("connection lost"));
    else
        failPushes(QStringLiteral("connection lost"));
}

// Pushes from the previous join fail first because their replies can no longer match. Each join
// takes a fresh ref that serves as both ref and joinRef, so frames of older joins are then dropped
// by handleFrame.
void RealtimeChannel::join() {
    failPushes(QStringLiteral("channel re-joined"));
    m_joinRef = m_client.nextRef();
    m_state = State::Joining;
    m_client.send({.joinRef = m_joinRef,
                   .ref = m_joinRef,
                   .topic = topic(),
                   .event = "phx_join",
                   .payload = joinPayload(m_options)});
    m_joinTimer.start(m_pushTimeout);
}

// Success resets the attempt count so the next loss starts the back-off from its first step; a
// refusal schedules a re-join and reports the server's reason.
void RealtimeChannel::handleJoinReply(const nlohmann::ordered_json &payload) {
    m_joinTimer.stop();
    const PushResult result = resultOf(payload);
    if (result.ok) {
        m_state = State::Joined;
        m_rejoinAttempts = 0;
        report(Status::Subscribed, std::nullopt);
        return;
    }
    m_state = State::Errored;
    scheduleRejoin();
    report(Status::ChannelError, result.error);
}

void RealtimeChannel::handleJoinTimeout() {
    // Ignores a timeout that fires after the join already ended.
    if (m_state != State::Joining)
        return;
    // Tell the server to drop the join it may still be working on.
    m_client.send({.joinRef = m_joinRef,
                   .ref = m_client.nextRef(),
                   .topic = topic(),
                   .event = "phx_leave",
                   .payload = ordered_json::object()});
    m_state = State::Errored;
    scheduleRejoin();
    report(Status::TimedOut, std::nullopt);
}

// Pushes of the lost join can no longer be answered, so they fail before the status is reported.
void RealtimeChannel::loseJoin(Status status, const std::optional<QString> &error) {
    m_joinTimer.stop();
    m_state = State::Errored;
    failPushes(QStringLiteral("channel lost"));
    report(status, error);
}

void RealtimeChannel::scheduleRejoin() {
    m_rejoinTimer.start(backoffStep(m_rejoinBackoff, m_rejoinAttempts));
    ++m_rejoinAttempts;
}

void RealtimeChannel::report(Status status, const std::optional<QString> &error) {
    if (m_onStatus)
        m_onStatus(status, error);
}

// A reply is registered under its ref only when the frame actually went out; a closed socket fails
// it at once. A reply arriving before the timeout removes the ref, so that timeout then finds
// nothing.
void RealtimeChannel::send(const std::string &event, nlohmann::ordered_json payload,
                           const std::shared_ptr<PendingReply> &reply) {
    const std::string ref = m_client.nextRef();
    if (!m_client.send({.joinRef = m_joinRef,
                        .ref = ref,
                        .topic = topic(),
                        .event = event,
                        .payload = std::move(payload)})) {
        reply->finish(PushResult::failure(QStringLiteral("not connected")));
        return;
    }
    m_inFlight.emplace(ref, reply);
    QTimer::singleShot(m_pushTimeout, this, [this, ref] {
        finishPush(ref, PushResult::failure(QStringLiteral("timed out")));
    });
}

// Unknown refs are ignored: the push was already settled by its reply, its timeout or failPushes.
void RealtimeChannel::finishPush(const std::string &ref, PushResult result) {
    const auto found = m_inFlight.find(ref);
    if (found == m_inFlight.end())
        return;
    const std::shared_ptr<PendingReply> reply = found->second;
    m_inFlight.erase(found);
    reply->finish(std::move(result));
}

void RealtimeChannel::failPushes(const QString &why) {
    m_trackTimer.stop();
    if (m_mergedTrack)
        std::exchange(m_mergedTrack, std::nullopt)->reply->finish(PushResult::failure(why));
    for (auto &[ref, reply] : std::exchange(m_inFlight, {}))
        reply->finish(PushResult::failure(why));
}

// If the window still has no room, the timer is rearmed instead of sending. A payload already
// taken by untrack or failPushes leaves nothing to send.
void RealtimeChannel::sendMergedTrack() {
    if (!m_mergedTrack)
        return;
    if (!m_trackWindow.hasRoom()) {
        m_trackTimer.start(m_trackWindow.untilRoom());
        return;
    }
    MergedTrack merged = *std::exchange(m_mergedTrack, std::nullopt);
    m_trackWindow.record();
    send("presence", std::move(merged.body), merged.reply);
}

} // namespace telvane
