// The agent's commands to the phone and the post-call actions.
#include "call_provider.h"
#include "services/api_service.h"
#include "services/websocket_service.h"

#include <QDebug>

namespace telvane {

using namespace Qt::StringLiterals;

void CallStateNotifier::answerCall() {
    // Only the command goes out; the state turns in-call when the phone's answered event arrives.
    if (!m_state.isRinging)
        return;
    m_ws->sendMessage(WsMessage::command(u"answer"_s));
}

void CallStateNotifier::rejectCall() {
    if (!m_state.isRinging)
        return;
    m_ws->sendMessage(WsMessage::command(u"reject"_s));
    if (m_state.callId)
        m_api->markRejected(*m_state.callId);
    // The ring, caller and call id are cleared here without waiting for the phone.
    update({.isRinging = false, .isOutboundCall = false, .clearCaller = true, .clearCallId = true});
}

// Ends the call here at once; the phone's own call_ended that follows finds no live call.
void CallStateNotifier::hangupCall() {
    if (!m_state.isInCall)
        return;
    m_ws->sendMessage(WsMessage::command(u"hangup"_s));
    // Whole seconds since the answer, or 0 with no recorded start; answered at 10:00:00 and hung
    // up at 10:01:30 gives 90.
    const qint64 talkTime = m_callStartTime ? m_callStartTime->secsTo(m_clock.now()) : 0;
    endCall(m_state.callId.value_or(QString()), talkTime);
}

// Optimistic: nothing confirms the phone's microphone state.
void CallStateNotifier::toggleMute() {
    if (!m_state.isInCall)
        return;
    const bool muted = !m_state.isMuted;
    m_ws->sendMessage(WsMessage::mute(muted));
    update({.isMuted = muted});
}

void CallStateNotifier::dialNumber(const QString &number) {
    // Dialing needs a connected phone; an empty number is ignored.
    if (!m_state.isConnected || number.isEmpty())
        return;
    // Flagged outbound before the command goes out, so the ring that follows ends as an unanswered
    // outbound call, not a missed one.
    update({.isOutboundCall = true});
    m_ws->sendMessage(WsMessage::dial(number));
}

void CallStateNotifier::dialMissedCallback(const QString &number) {
    dialNumber(number);
}

void CallStateNotifier::cancelOutboundCall() {
    if (!m_state.isRinging || !m_state.isOutboundCall)
        return;
    m_ws->sendMessage(WsMessage::command(u"hangup"_s));
    // Only a known, non-empty call id is marked ended, with 0 seconds of talk.
    if (m_state.callId && !m_state.callId->isEmpty())
        m_api->markEnded(*m_state.callId, 0);
    m_ringStartTime.reset();
    update({.isRinging = false, .isOutboundCall = false, .clearCaller = true, .clearCallId = true});
}

QCoro::Task<> CallStateNotifier::saveCallNotes(QString callId, std::optional<QString> disposition,
                                               std::optional<QString> notes) {
    // A failure is logged, not rethrown, so the caller never sees it.
    try {
        co_await m_api->saveCallNotes(callId, disposition, notes);
    } catch (const std::exception &e) {
        qDebug().noquote() << u"saveCallNotes failed for "_s + callId + u": "_s +
                                  QString::fromUtf8(e.what());
    }
}

void CallStateNotifier::clearLastCallSummary() {
    // Stopping the timer keeps its pending timeout from firing after the summary is gone.
    m_summaryTimer.stop();
    update({.clearLastCallSummary = true});
}

void CallStateNotifier::extendSummaryTimeout() {
    if (!m_state.lastCallSummary)
        return;
    // Restarts the timer with the extension length counted from now; it is not added to the time
    // left.
    startSummaryTimer(m_timings.summaryExtension);
}

QCoro::Task<QList<Call>> CallStateNotifier::fetchCallerHistory(QString callerNumber,
                                                               std::optional<QString> agentId) {
    // Without an agent id argument the signed-in agent's id is used, which may itself be absent.
    co_return co_await m_api->getCallerHistory(agentId ? agentId : m_state.agentId, callerNumber);
}

} // namespace telvane
