// The phone's events: ringing, answered, the end of a call, failed dials and calls missed
// while busy.
#include "call_provider.h"
#include "services/api_service.h"
#include "services/desktop_notifier.h"

#include <QDebug>
#include <QPointer>
#include <stdexcept>

namespace telvane {

using namespace Qt::StringLiterals;

namespace {

// Raised for an event that lacks what its handling needs; the server reports it as an invalid
// message.
class InvalidEventError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void logLine(const QString &text) {
    qDebug().noquote() << text;
}

QString whatOf(const std::exception &e) {
    return QString::fromUtf8(e.what());
}

// The phone's failure reason ("code" or "code: detail") in words for the agent.
QString humanizeReason(const QString &reason) {
    const qsizetype colon = reason.indexOf(u':');
    const QString code = (colon < 0 ? reason : reason.left(colon)).trimmed();
    const QString detail = colon < 0 ? QString() : reason.mid(colon + 1).trimmed();

    static const QHash<QString, QString> texts = {
        {u"busy"_s, u"Recipient is busy"_s},
        {u"no_answer"_s, u"No answer"_s},
        {u"rejected_by_recipient"_s, u"Rejected by recipient"_s},
        {u"cancelled_by_you"_s, u"You cancelled"_s},
        {u"ended_by_recipient"_s, u"Recipient hung up"_s},
        {u"restricted"_s, u"Call restricted (check permissions / SIM)"_s},
        {u"no_connection_manager"_s, u"No carrier connection"_s},
        {u"error"_s, u"Network or carrier error"_s},
        {u"timeout"_s,
         u"No carrier response in 30s — the call may not have been placed (check default-dialer "
         u"+ CALL_PHONE permission, or recipient is genuinely unreachable)"_s},
        {u"platform_error"_s, u"Phone could not place the call"_s},
        {u"unknown"_s, u"Unknown reason"_s},
    };
    // An unknown code is shown as it is: "no_answer: x" becomes "No answer — x", while "foo" stays
    // "foo".
    const QString text = texts.value(code, code);
    return detail.isEmpty() ? text : text + u" — "_s + detail;
}

} // namespace

void CallStateNotifier::handleMessage(const WsMessage &message) {
    // After dispose every event is dropped.
    if (m_disposed)
        return;
    switch (message.type) {
    case WsMessageType::ringing:
        handleRinging(message);
        break;
    case WsMessageType::answered:
        handleAnswered(message);
        break;
    case WsMessageType::callEnded:
        // An event without a call id passes an empty id, which endCall treats as matching whatever
        // call is live.
        endCall(message.callId.value_or(QString()), message.duration);
        break;
    case WsMessageType::hello:
        handleHello(message);
        break;
    case WsMessageType::dialFailed:
        handleDialFailed(message);
        break;
    case WsMessageType::missedWhileBusy:
        handleMissedWhileBusy(message);
        break;
    // Command messages need no handling here.
    case WsMessageType::command:
        break;
    }
}

void CallStateNotifier::handleRinging(const WsMessage &message) {
    // A ringing without a gateway id keeps the one already known.
    const std::optional<QString> gatewayId =
        message.gatewayId ? message.gatewayId : m_state.gatewayId;

    // A second ringing for the call already ringing, with a different caller, only corrects the
    // shown number and the stored record; the ring time is not reset and no new call is logged.
    const bool correctsCaller = m_state.isRinging && m_state.callId &&
                                message.callId == m_state.callId && message.caller &&
                                message.caller != m_state.callerNumber;
    if (correctsCaller) {
        logLine(u"Upgrading caller for "_s + *m_state.callId + u": \""_s +
                m_state.callerNumber.value_or(u"null"_s) + u"\" → \""_s + *message.caller + u'"');
        update({.callerNumber = message.caller});
        m_api->updateCallerNumber(*m_state.callId, *message.caller);
        return;
    }

    // The ring start feeds the short-ring check in endCall.
    m_ringStartTime = m_clock.now();
    // The state is published before the check below, so a ringing that lacks an id or caller is
    // still shown as ringing when the throw skips the logging, toast and window raise.
    update({.isRinging = true,
            .callerNumber = message.caller,
            .callId = message.callId,
            .gatewayId = gatewayId,
            .clearError = true});
    if (!message.callId || !message.caller)
        throw InvalidEventError("ringing needs both call_id and caller");

    // The insert, toast and window raise are not awaited; each logs its own failure and none stops
    // the others.
    logRingingCall(Call{.id = *message.callId,
                        .callerNumber = *message.caller,
                        .status = CallStatus::ringing,
                        .agentId = m_state.agentId,
                        .gatewayId = gatewayId});
    showIncomingCallToast(*message.caller);
    bringWindowToFront();
}

QCoro::Task<> CallStateNotifier::logRingingCall(Call call) {
    try {
        co_await m_api->insertCall(call);
    } catch (const std::exception &e) {
        logLine(u"Failed to log call: "_s + whatOf(e));
    }
}

QCoro::Task<> CallStateNotifier::showIncomingCallToast(QString callerNumber) {
    try {
        co_await m_notifier.show(u"Incoming Call"_s, callerNumber, u"incoming_call"_s);
    } catch (const std::exception &e) {
        logLine(u"Notification error (non-fatal): "_s + whatOf(e));
    }
}

void CallStateNotifier::bringWindowToFront() {
    // With no callback set there is nothing to raise.
    if (!m_bringWindowToFront)
        return;
    try {
        m_bringWindowToFront();
    } catch (const std::exception &e) {
        logLine(u"Could not bring window to front: "_s + whatOf(e));
    }
}

void CallStateNotifier::handleAnswered(const WsMessage &message) {
    // The duration restarts at zero; the timer then recomputes it from the answer time.
    update({.isRinging = false, .isInCall = true, .callDuration = std::chrono::seconds::zero()});
    m_callStartTime = m_clock.now();
    m_durationTimer.start();
    // Sent after the state is in-call and the start time is set, so both report in_call with the
    // start time and caller.
    publishPresence();
    sendHeartbeat();
    if (message.callId)
        m_api->markAnswered(*message.callId, m_state.agentName);
}

// The call-end procedure: shared by the phone's call_ended, a failed dial, the loss of the
// phone and the agent's hang-up.
void CallStateNotifier::endCall(const QString &callId, std::optional<qint64> duration, bool failed,
                                std::optional<QString> failureReason) {
    const QString liveCallId = m_state.callId.value_or(QString());
    // An end for another call is ignored, while an empty id on either side matches. Live call B:
    // an event for A is ignored, an event without an id ends B.
    if (!callId.isEmpty() && !liveCallId.isEmpty() && callId != liveCallId) {
        logLine(u"Ignoring stale call_ended for "_s + callId + u" (current: "_s + liveCallId +
                u')');
        return;
    }

    // A call that rang but was never answered is missed when inbound and unanswered when outbound;
    // an answered call is neither.
    const bool ringingOnly = m_state.isRinging && !m_state.isInCall;
    const bool missed = ringingOnly && !m_state.isOutboundCall;
    const bool unansweredOutbound = ringingOnly && m_state.isOutboundCall;

    const QDateTime now = m_clock.now();
    // If shortRing were 3000 ms, a missed ring that started 1200 ms ago is marked missed here and
    // stays shown about 1800 ms more, and the rest of the end procedure is skipped.
    if (missed && m_ringStartTime && m_ringStartTime->msecsTo(now) < m_timings.shortRing.count()) {
        const std::optional<QString> heldCallId = m_state.callId;
        const QDateTime ringStart = *m_ringStartTime;
        // Cleared so a second end for the same ring takes the normal path below.
        m_ringStartTime.reset();
        if (heldCallId && !heldCallId->isEmpty())
            m_api->markMissed(*heldCallId);
        holdShortMissedRing(heldCallId, ringStart);
        return;
    }

    m_ringStartTime.reset();
    const std::optional<QString> callerNumber = m_state.callerNumber;
    // A reported duration wins; otherwise the time since the answer, or 0 for a call never
    // answered.
    const qint64 talkTime =
        duration ? *duration : (m_callStartTime ? m_callStartTime->secsTo(now) : 0);
    m_durationTimer.stop();
    m_callStartTime.reset();

    const bool outbound = m_state.isOutboundCall;
    // Without a live call id no record is updated; an unanswered outbound call is marked ended
    // with 0 seconds.
    if (!liveCallId.isEmpty()) {
        if (failed)
            m_api->markFailed(liveCallId, failureReason);
        else if (missed)
            m_api->markMissed(liveCallId);
        else
            m_api->markEnded(liveCallId, unansweredOutbound ? 0 : talkTime);
    }

    // Completed means not missed, not an unanswered outbound ring and not failed.
    const bool completed = !missed && !unansweredOutbound && !failed;
    const bool hasCaller = callerNumber && !callerNumber->isEmpty();
    // An outbound call that lasted at least the minimum talk time resolves today's missed calls
    // from the same number, as when calling back a missed caller.
    if (completed && outbound && talkTime >= m_timings.autoResolveMinimumTalk.count() &&
        hasCaller && !liveCallId.isEmpty() && m_state.agentId)
        autoResolveMissedCalls(*m_state.agentId, *callerNumber, liveCallId);

    std::optional<CallSummary> summary;
    // The summary is built from values copied before the update below clears the caller and call
    // id.
    if (completed && callerNumber && !liveCallId.isEmpty())
        summary = CallSummary{liveCallId, *callerNumber, std::chrono::seconds(talkTime)};

    // The error is not cleared, so a dial failure's message set just before stays shown.
    update({.isRinging = false,
            .isInCall = false,
            .callDuration = std::chrono::seconds::zero(),
            .isOutboundCall = false,
            .lastCallSummary = summary,
            .clearCaller = true,
            .clearCallId = true});
    // Presence and heartbeat now report online or away, with no call details.
    publishPresence();
    sendHeartbeat();
    if (summary)
        startSummaryTimer(m_timings.summaryLifetime);
}

// A missed call that rang only briefly stays on screen until the hold has passed since its ring,
// unless a newer ring has taken its place.
void CallStateNotifier::holdShortMissedRing(const std::optional<QString> &callId,
                                            const QDateTime &ringStart) {
    // Time left until shortRing has passed since the ring; a negative value becomes 0, firing on
    // the next event loop turn.
    const qint64 remaining = m_timings.shortRing.count() - ringStart.msecsTo(m_clock.now());
    QTimer::singleShot(std::max<qint64>(remaining, 0), this, [this, callId] {
        // The engine must be live and the held call must still ring; otherwise the state is left
        // as it is.
        if (m_disposed || m_state.callId != callId || !m_state.isRinging)
            return;
        update({.isRinging = false,
                .isInCall = false,
                .callDuration = std::chrono::seconds::zero(),
                .isOutboundCall = false,
                .clearCaller = true,
                .clearCallId = true});
    });
}

QCoro::Task<> CallStateNotifier::autoResolveMissedCalls(QString agentId, QString callerNumber,
                                                        QString callId) {
    // Today's midnight by the engine's clock.
    const QDateTime since(m_clock.now().date(), QTime(0, 0));
    try {
        const qint64 count =
            co_await m_api->resolveMissedCalls(agentId, callerNumber, callId, since);
        if (count > 0)
            logLine(u"Auto-resolved "_s + QString::number(count) + u" missed calls from "_s +
                    callerNumber + u" since "_s + since.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s));
    } catch (const std::exception &e) {
        logLine(u"Auto-resolve failed: "_s + whatOf(e));
    }
}

void CallStateNotifier::startSummaryTimer(std::chrono::milliseconds lifetime) {
    // The lifetime counts from now, replacing any pending timeout.
    m_summaryTimer.stop();
    m_summaryTimer.start(lifetime);
}

void CallStateNotifier::handleDialFailed(const WsMessage &message) {
    // A missing reason becomes "unknown", shown as "Unknown reason".
    const QString reason = message.reason.value_or(u"unknown"_s);
    const QString callId = message.callId.value_or(QString());
    logLine(u"Dial failed: "_s + reason + u" (call "_s + message.callId.value_or(u"null"_s) + u')');
    // Set before endCall, which leaves the error in place.
    update({.error = u"Call failed: "_s + humanizeReason(reason)});
    // Ends as failed with 0 seconds, so the record is marked failed with the raw reason and no
    // summary is kept.
    endCall(callId, 0, true, reason);
}

void CallStateNotifier::handleMissedWhileBusy(const WsMessage &message) {
    // Needs a non-empty call id and a caller; anything less is only logged.
    if (!message.callId || message.callId->isEmpty() || !message.caller) {
        logLine(u"missed_while_busy: missing callId/caller — ignoring"_s);
        return;
    }
    const std::optional<QString> gatewayId =
        message.gatewayId ? message.gatewayId : m_state.gatewayId;
    logLine(u"missed_while_busy: caller="_s + *message.caller + u" callId="_s + *message.callId +
            u" (live call="_s + m_state.callId.value_or(u"null"_s) + u')');
    // The live call is left untouched; the missed call is recorded on its own and only an error
    // line is shown.
    logMissedWhileBusy(Call{.id = *message.callId,
                            .callerNumber = *message.caller,
                            .status = CallStatus::ringing,
                            .agentId = m_state.agentId,
                            .gatewayId = gatewayId});
    update({.error = u"Missed call from "_s + *message.caller + u" while on another call"_s});
}

QCoro::Task<> CallStateNotifier::logMissedWhileBusy(Call call) {
    QPointer self = this;
    try {
        co_await m_api->insertCall(call);
        // Marked missed only after the insert finished and while the engine still exists.
        if (!self)
            co_return;
        co_await m_api->markMissed(call.id, u"missed_while_on_call"_s);
    } catch (const std::exception &e) {
        logLine(u"missed_while_busy: API write failed: "_s + whatOf(e));
    }
}

} // namespace telvane
