/*
 * Reads scenario text into timed events and plays them through the console. parseScenario drops
 * comments and blank lines and checks every line up front, so playback meets only known commands.
 * ScenarioPlayer runs one event at a time on a single-shot timer, and each delay counts from the
 * end of the previous event. A wait event stops the chain until the simulator reports the awaited
 * command through commandReceived.
 */
#include "scenario.h"

#include "gateway_simulator.h"
#include "simulator_console.h"

#include <QStringList>
#include <cmath>

namespace telvane {

using namespace Qt::StringLiterals;

namespace {

// Only these desktop commands may follow "wait"; anything else is refused at parse time.
const QStringList &awaitableActions() {
    static const QStringList actions{u"answer"_s, u"reject"_s, u"hangup"_s, u"mute"_s, u"dial"_s};
    return actions;
}

bool isWait(const QString &command) {
    return command.startsWith(u"wait "_s);
}

// The text arrives stripped of comments and simplified, so one space separates delay and command.
// "+2.5 ring +1555" gives 2500 ms and "ring +1555"; "2 ring", "+ ring" and "+x ring" fail with the
// line number.
ScenarioEvent parseLine(const QString &text, int lineNumber) {
    const auto fail = [lineNumber](const QString &why) {
        return ScenarioError(u"line "_s + QString::number(lineNumber) + u": "_s + why);
    };
    const qsizetype space = text.indexOf(u' ');
    if (!text.startsWith(u'+') || space < 0)
        throw fail(u"expected \"+SECONDS COMMAND\""_s);

    bool ok = false;
    const double seconds = text.mid(1, space - 1).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        throw fail(u"\""_s + text.left(space) + u"\" is not a delay in seconds"_s);

    const QString command = text.mid(space + 1).trimmed();
    const QString word = command.section(u' ', 0, 0);
    if (word == u"wait") {
        // Only the command word is checked here; a wrong argument shows up when the event runs, as
        // a usage reply rather than a parse error.
        if (!awaitableActions().contains(command.section(u' ', 1).trimmed()))
            throw fail(u"wait takes one of "_s + awaitableActions().join(u", "_s));
    } else if (!SimulatorConsole::isCommand(word)) {
        throw fail(u"unknown command \""_s + word + u'"');
    }
    const auto delay = std::chrono::milliseconds(std::llround(seconds * 1000));
    return {.delay = delay, .command = command, .lineNumber = lineNumber};
}

} // namespace

std::vector<ScenarioEvent> parseScenario(const QString &text) {
    std::vector<ScenarioEvent> events;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Line numbers count every line from 1, including blank and comment-only ones, so errors
        // and "## line" output match the file.
        const QString content = lines[i].section(u'#', 0, 0).simplified();
        if (!content.isEmpty())
            events.push_back(parseLine(content, int(i + 1)));
    }
    return events;
}

ScenarioPlayer::ScenarioPlayer(std::vector<ScenarioEvent> events, GatewaySimulator &simulator,
                               SimulatorConsole &console, QObject *parent)
    : QObject(parent)
    , m_events(std::move(events))
    , m_console(console) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ScenarioPlayer::runNext);
    connect(&simulator, &GatewaySimulator::commandReceived, this,
            &ScenarioPlayer::onCommandReceived);
}

void ScenarioPlayer::start() {
    scheduleNext();
}

// Called at start, after each executed event and when an awaited command arrives; past the last
// event it emits finished instead.
void ScenarioPlayer::scheduleNext() {
    if (m_next == m_events.size()) {
        emit finished();
        return;
    }
    m_timer.start(m_events[m_next].delay);
}

void ScenarioPlayer::runNext() {
    // m_next advances before the event runs, so after a wait it already points at the next event,
    // which onCommandReceived schedules.
    const ScenarioEvent &event = m_events[m_next++];
    emit line(u"## line "_s + QString::number(event.lineNumber) + u": "_s + event.command);
    if (isWait(event.command)) {
        m_awaitedAction = event.command.section(u' ', 1).trimmed();
        return;
    }
    const SimulatorConsole::Result result = m_console.execute(event.command);
    if (!result.reply.isEmpty())
        emit line(result.reply);
    // A quit stops scheduling, so the remaining events never run.
    if (result.quit) {
        emit quitRequested();
        return;
    }
    scheduleNext();
}

// A different command, or one arriving when no wait is pending, is ignored and not remembered, so
// a command that comes before its wait line runs does not release that wait.
void ScenarioPlayer::onCommandReceived(const QString &action) {
    if (m_awaitedAction.isEmpty() || action != m_awaitedAction)
        return;
    m_awaitedAction.clear();
    scheduleNext();
}

} // namespace telvane
