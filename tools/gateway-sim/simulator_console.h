#pragma once

#include <QString>

namespace telvane {

class GatewaySimulator;

// Turns one typed or scripted command line into a call on the simulator.
class SimulatorConsole {
public:
    struct Result {
        bool quit = false;
        // Text for the user (help, or why the line was not understood); may be empty.
        QString reply{};
    };

    explicit SimulatorConsole(GatewaySimulator &simulator)
        : m_simulator(simulator) {}

    Result execute(const QString &line);

    // Whether `word` names a console command, so scripts can be checked before they run.
    static bool isCommand(const QString &word);
    static QString helpText();

private:
    GatewaySimulator &m_simulator;
};

} // namespace telvane
