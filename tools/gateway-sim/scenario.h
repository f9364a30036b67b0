#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace telvane {

class GatewaySimulator;
class SimulatorConsole;

// One line of a scenario file: "+SECONDS COMMAND", run SECONDS after the previous event.
// COMMAND is a console command, or "wait ACTION" to pause until the desktop sends that command.
struct ScenarioEvent {
    std::chrono::milliseconds delay;
    QString command;
    int lineNumber = 0;

    bool operator==(const ScenarioEvent &) const = default;
};

class ScenarioError : public std::runtime_error {
public:
    explicit ScenarioError(const QString &text)
        : std::runtime_error(text.toStdString()) {}
};

// Blank lines and everything after "#" are ignored. Throws ScenarioError naming the line.
std::vector<ScenarioEvent> parseScenario(const QString &text);

// Plays events one after another on the event loop.
class ScenarioPlayer : public QObject {
    Q_OBJECT
public:
    ScenarioPlayer(std::vector<ScenarioEvent> events, GatewaySimulator &simulator,
                   SimulatorConsole &console, QObject *parent = nullptr);

    void start();

signals:
    void line(const QString &text);
    void finished();
    void quitRequested();

private:
    void scheduleNext();
    void runNext();
    void onCommandReceived(const QString &action);

    std::vector<ScenarioEvent> m_events;
    std::size_t m_next = 0;
    SimulatorConsole &m_console;
    QTimer m_timer;
    QString m_awaitedAction;
};

} // namespace telvane
