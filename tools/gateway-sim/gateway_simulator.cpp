/*
 * Plays the phone end of the gateway link over a WebSocket, driven by its owner's calls and by
 * JSON commands from the desktop. m_link holds the link as down, connecting, up or closing, and
 * the socket handlers read it to choose between connectFailed, linkLost and closed. At most one
 * call lives in m_call: inbound calls ring until answered, and dialed ones are settled by the
 * single-shot m_outboundTimer after answerDelay. Every frame and event is reported through the
 * line signal.
 */
#include "gateway_simulator.h"

#include "format_error.h"

#include <QUuid>
#include <algorithm>

namespace telvane {

using namespace Qt::StringLiterals;

namespace {

QString newCallId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

GatewaySimulator::GatewaySimulator(SimulatorOptions options, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(clock) {
    m_outboundTimer.setSingleShot(true);
    connect(&m_outboundTimer, &QTimer::timeout, this, &GatewaySimulator::settleOutboundCall);
}

GatewaySimulator::~GatewaySimulator() {
    // The socket reports its close while being destroyed, when the rest of this is gone.
    if (m_socket)
        m_socket->disconnect(this);
}

void GatewaySimulator::setGatewayId(const QString &gatewayId) {
    m_options.gatewayId = gatewayId;
}

void GatewaySimulator::connectTo(const QUrl &url) {
    m_url = url;
    reconnect();
}

void GatewaySimulator::reconnect() {
    // Refused unless the link is down, so only one socket is open or opening at a time.
    if (m_link != Link::down) {
        warn(u"already connected or connecting"_s);
        return;
    }
    // A fresh socket per link, so nothing late from a dropped one can reach the new link.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket.release()->deleteLater();
    }
    m_socket = std::make_unique<QWebSocket>();
    QWebSocket *socket = m_socket.get();
    connect(socket, &QWebSocket::connected, this, [this] {
        m_link = Link::up;
        note(u"connected to "_s + m_url.toDisplayString());
        // Hello is sent before linkUp is emitted, so it is the first frame on every link.
        sendHello();
        emit linkUp();
    });
    connect(socket, &QWebSocket::disconnected, this, &GatewaySimulator::onDisconnected);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &GatewaySimulator::onError);
    connect(socket, &QWebSocket::textMessageReceived, this, &GatewaySimulator::onTextMessage);
    // Set before open, so any signal from this socket is taken as a failed connect rather than a
    // lost link.
    m_link = Link::connecting;
    socket->open(m_url);
}

void GatewaySimulator::close() {
    // An already-down link still emits closed, so a caller waiting for that signal is not left
    // waiting.
    if (m_link == Link::down) {
        emit closed();
        return;
    }
    m_link = Link::closing;
    m_socket->close();
}

void GatewaySimulator::ring(const QString &number) {
    if (m_call) {
        warn(u"a call is live: end it first, or use busy NUMBER for a second caller"_s);
        return;
    }
    m_call = Call{.id = newCallId(), .number = number};
    send(WsMessage{.type = WsMessageType::ringing,
                   .caller = number,
                   .callId = m_call->id,
                   .gatewayId = m_options.gatewayId});
}

void GatewaySimulator::answer() {
    // Unlike the desktop's answer command, this also picks up a dialed call before its timer
    // fires.
    if (!m_call || m_call->answeredAt) {
        warn(u"no ringing call to answer"_s);
        return;
    }
    connectCall();
}

void GatewaySimulator::end() {
    if (!m_call) {
        warn(u"no call to end"_s);
        return;
    }
    finishCall();
}

void GatewaySimulator::missWhileBusy(const QString &number) {
    // Reports a second caller under its own call id without touching m_call.
    send(WsMessage{.type = WsMessageType::missedWhileBusy,
                   .caller = number,
                   .callId = newCallId(),
                   .gatewayId = m_options.gatewayId});
}

void GatewaySimulator::fail(const QString &reason) {
    // With no call live this is a dial that failed before it ever rang.
    std::optional<QString> callId;
    if (m_call)
        callId = m_call->id;
    m_outboundTimer.stop();
    m_call.reset();
    send(WsMessage{.type = WsMessageType::dialFailed, .callId = callId, .reason = reason});
}

void GatewaySimulator::drop() {
    if (m_link != Link::up) {
        warn(u"not connected"_s);
        return;
    }
    // Set to down before the abort, so the disconnect it reports takes onDisconnected's down case
    // and no linkLost is emitted; the call is discarded without a callEnded frame.
    m_link = Link::down;
    m_outboundTimer.stop();
    m_call.reset();
    // Aborting reports the disconnect synchronously; the link is already down.
    m_socket->abort();
    note(u"link dropped; type connect to reconnect"_s);
}

void GatewaySimulator::sendHello() {
    send(WsMessage{.type = WsMessageType::hello, .gatewayId = m_options.gatewayId});
}

void GatewaySimulator::onTextMessage(const QString &text) {
    emit line(u"<- "_s + text);
    try {
        onCommand(WsMessage::fromJson(text));
    } catch (const FormatError &error) {
        warn(u"undecodable frame: "_s + QString::fromUtf8(error.what()));
    }
}

void GatewaySimulator::onCommand(const WsMessage &message) {
    if (message.type != WsMessageType::command) {
        warn(u"ignored: the desktop sends only commands"_s);
        return;
    }
    const QString action = message.action.value_or(QString());
    if (action == u"answer") {
        // Answer accepts only an inbound ringing call, reject accepts any unanswered call
        // including a dialed one, and hangup accepts any live call.
        if (m_call && !m_call->outbound && !m_call->answeredAt)
            connectCall();
        else
            warn(u"answer ignored: no incoming call is ringing"_s);
    } else if (action == u"reject") {
        if (m_call && !m_call->answeredAt)
            finishCall();
        else
            warn(u"reject ignored: no call is ringing"_s);
    } else if (action == u"hangup") {
        if (m_call)
            finishCall();
        else
            warn(u"hangup ignored: no call is live"_s);
    } else if (action == u"mute") {
        if (message.muted)
            note(*message.muted ? u"microphone muted"_s : u"microphone unmuted"_s);
        else
            warn(u"mute ignored: no \"muted\" state"_s);
    } else if (action == u"dial") {
        dial(message.phoneNumber);
    } else {
        warn(u"unknown command \""_s + action + u"\" ignored"_s);
    }
    // Emitted for every command frame, ignored and unknown actions included.
    emit commandReceived(action);
}

void GatewaySimulator::dial(const std::optional<QString> &number) {
    // A dial always gets an answer, so the desktop never waits on a dial that went nowhere.
    if (!number || number->isEmpty()) {
        // These failures carry no call id, since no call was created.
        send(WsMessage{.type = WsMessageType::dialFailed,
                       .reason = u"platform_error: no number to dial"_s});
        return;
    }
    if (m_call) {
        send(WsMessage{.type = WsMessageType::dialFailed,
                       .reason = u"platform_error: another call is live"_s});
        return;
    }
    m_call = Call{.id = newCallId(), .number = *number, .outbound = true};
    send(WsMessage{.type = WsMessageType::ringing,
                   .caller = *number,
                   .callId = m_call->id,
                   .gatewayId = m_options.gatewayId});
    m_outboundTimer.start(m_options.answerDelay);
}

void GatewaySimulator::settleOutboundCall() {
    if (!m_call)
        return;
    // A number listed in failingNumbers fails with the reason stored for it; any other number is
    // answered.
    const auto failure = m_options.failingNumbers.constFind(m_call->number);
    if (failure != m_options.failingNumbers.constEnd())
        fail(*failure);
    else
        connectCall();
}

void GatewaySimulator::connectCall() {
    m_outboundTimer.stop();
    // answeredAt marks the call as answered for the checks in answer, reject and onCommand, and it
    // starts the call's talk time.
    m_call->answeredAt = m_clock.now();
    send(WsMessage{.type = WsMessageType::answered, .callId = m_call->id});
}

void GatewaySimulator::finishCall() {
    m_outboundTimer.stop();
    // Built before the reset because it needs the id and the talk time. The call is cleared before
    // sending, so it ends even if the link is down and the frame is dropped.
    const WsMessage ended = WsMessage::callEnded(m_call->id, talkSeconds());
    m_call.reset();
    send(ended);
}

// A call answered at 10:00:00 and ended at 10:01:05 gives 65; an unanswered call gives 0.
qint64 GatewaySimulator::talkSeconds() const {
    if (!m_call || !m_call->answeredAt)
        return 0;
    // A clock set back during the call must not give a negative talk time.
    return std::max<qint64>(0, m_call->answeredAt->secsTo(m_clock.now()));
}

void GatewaySimulator::onDisconnected() {
    const Link was = m_link;
    m_link = Link::down;
    // The state before the disconnect decides the report. Down means drop or onError has already
    // handled it; connecting means a failed open; up means a close by the desktop, which discards
    // any call; closing means a requested close has ended.
    switch (was) {
    case Link::down:
        break;
    case Link::connecting:
        emit connectFailed(m_socket->errorString());
        break;
    case Link::up: {
        m_outboundTimer.stop();
        m_call.reset();
        const QString reason = m_socket->closeReason();
        emit linkLost(reason.isEmpty() ? u"the desktop closed the connection"_s : reason);
        break;
    }
    case Link::closing:
        emit closed();
        break;
    }
}

void GatewaySimulator::onError() {
    const Link was = m_link;
    // Acts only while connecting or up; setting down here means a following disconnect does not
    // report the loss a second time.
    if (was != Link::connecting && was != Link::up)
        return;
    m_link = Link::down;
    m_outboundTimer.stop();
    m_call.reset();
    if (was == Link::connecting)
        emit connectFailed(m_socket->errorString());
    else
        emit linkLost(m_socket->errorString());
}

void GatewaySimulator::send(const WsMessage &message) {
    // Serialised first so the warning shows the frame that was not sent.
    const QString text = message.toJson();
    if (m_link != Link::up) {
        warn(u"not connected, not sent: "_s + text);
        return;
    }
    m_socket->sendTextMessage(text);
    // Prefixes tell lines apart: "->" sent, "<-" received, "**" note, "!!" warning.
    emit line(u"-> "_s + text);
}

void GatewaySimulator::note(const QString &text) {
    emit line(u"** "_s + text);
}

void GatewaySimulator::warn(const QString &text) {
    emit line(u"!! "_s + text);
}

} // namespace telvane
