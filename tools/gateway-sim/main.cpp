/*
 * Runs the gateway simulator as a command-line tool: the options are read and checked into a
 * Config, then the simulator, its console and an optional scenario player are built and their
 * signals wired to standard output and to the exit status. Lines from standard input go to the
 * console. With --pair - they are first gathered until they form a complete JSON payload. Commands
 * read before the link first comes up are held and replayed on linkUp. Connecting or pairing
 * starts from a zero-delay timer once the event loop runs, and a scenario starts on the first
 * linkUp only.
 */
#include "gateway_simulator.h"
#include "pairing.h"
#include "scenario.h"
#include "simulator_console.h"
#include "stdin_lines.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

using namespace telvane;
using namespace Qt::StringLiterals;

namespace {

// These exit statuses match the help text: 1 for a failed link or refused pairing, 2 for bad
// arguments; a normal quit ends app.exec() with 0.
const int exitFailure = 1;
const int exitUsage = 2;

// Raised by the argument and file checks before the event loop starts; main catches it, prints it
// with a hint and returns exitUsage.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString &text)
        : std::runtime_error(text.toStdString()) {}
};

// Exactly one of url and pairSource is set, and options already holds the gateway id, answer delay
// and failing numbers in the form the simulator takes.
struct Config {
    std::optional<QUrl> url;
    // "-" reads the payload from standard input.
    std::optional<QString> pairSource;
    QString phoneNumber;
    SimulatorOptions options;
    std::vector<ScenarioEvent> scenario;
    bool hasScenario = false;
};

// Built partly from the console's own command table, so the listed commands are the ones execute
// accepts.
QString description() {
    return u"Stands in for the agent's Android phone: connects to the desktop's WebSocket, sends "
           "hello, obeys the desktop's commands (answer, reject, hangup, mute, dial) and sends "
           "the phone's events from commands typed on standard input or from a scenario file.\n"
           "Connect with --url, or pair with --pair: the payload is the JSON of the desktop's "
           "pairing QR code; the phone registers with the backend it names, then connects to the "
           "desktop address it carries.\n\n"_s +
           SimulatorConsole::helpText() +
           u"\n\nScenario file: one event per line, \"+SECONDS COMMAND\", run SECONDS after the "
           "previous event; \"+SECONDS wait ACTION\" pauses until the desktop sends that command "
           "(answer, reject, hangup, mute or dial); \"#\" starts a comment. Example:\n"
           "  +2.0 ring +15551234567\n"
           "  +0 wait answer\n"
           "  +6 end\n\n"
           "Frames sent are printed as \"-> \", frames received as \"<- \", notes as \"** \", "
           "refusals as \"!! \" and scenario lines as \"## \". Exit status: 0 after quit, 1 when "
           "the link fails or pairing is "
           "refused, 2 on bad arguments."_s;
}

// Used for both the scenario and the pairing payload; an unreadable file becomes a usage error
// with status 2, not a pairing failure.
QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(u"cannot read "_s + path + u": "_s + file.errorString());
    return file.readAll();
}

// Splits at the first '=', so the reason may itself contain '='. Both sides must be non-empty:
// "=busy" gives equals 0 and "123=" puts it at the last index, and both are refused.
// "+15550001=busy: line engaged" yields ("+15550001", "busy: line engaged").
std::pair<QString, QString> failingNumber(const QString &value) {
    const qsizetype equals = value.indexOf(u'=');
    if (equals <= 0 || equals == value.size() - 1)
        throw UsageError(u"--fail-number takes NUMBER=REASON, got \""_s + value + u'"');
    return {value.left(equals), value.mid(equals + 1)};
}

Config readConfig(const QCommandLineParser &parser) {
    Config config;
    // Comparing the two isSet results refuses both giving both options and giving neither.
    if (parser.isSet(u"url"_s) == parser.isSet(u"pair"_s))
        throw UsageError(u"give either --url or --pair"_s);
    if (parser.isSet(u"url"_s)) {
        const QUrl url(parser.value(u"url"_s));
        if (!url.isValid() || (url.scheme() != u"ws" && url.scheme() != u"wss"))
            throw UsageError(u"--url takes a ws:// address, e.g. ws://127.0.0.1:8765"_s);
        config.url = url;
        if (parser.isSet(u"gateway-id"_s))
            config.options.gatewayId = parser.value(u"gateway-id"_s);
    } else {
        // When pairing, the id comes from the registration answer, and the phone number is
        // required because it goes into the registration body.
        if (parser.isSet(u"gateway-id"_s))
            throw UsageError(u"--gateway-id cannot be used with --pair: the backend assigns it"_s);
        if (parser.value(u"phone"_s).isEmpty())
            throw UsageError(u"--pair needs --phone NUMBER: the backend records the number"_s);
        config.pairSource = parser.value(u"pair"_s);
    }
    // Read in both modes; it is only used for pairing, so with --url it may be empty.
    config.phoneNumber = parser.value(u"phone"_s);

    bool ok = false;
    // The option has a default of "3", so there is always a value. Text, NaN, infinity and
    // negatives are refused, and seconds are rounded to whole milliseconds: 0.25 becomes 250 ms.
    const double delay = parser.value(u"answer-delay"_s).toDouble(&ok);
    if (!ok || !std::isfinite(delay) || delay < 0)
        throw UsageError(u"--answer-delay takes a number of seconds"_s);
    config.options.answerDelay = std::chrono::milliseconds(std::llround(delay * 1000));

    // A number given twice keeps the last reason, since QHash::insert replaces an existing key.
    for (const QString &value : parser.values(u"fail-number"_s)) {
        const auto [number, reason] = failingNumber(value);
        config.options.failingNumbers.insert(number, reason);
    }

    if (parser.isSet(u"script"_s)) {
        const QString path = parser.value(u"script"_s);
        // Scenario syntax errors become usage errors prefixed with the path, so a bad script stops
        // the program before any connection.
        try {
            config.scenario = parseScenario(QString::fromUtf8(readFile(path)));
        } catch (const ScenarioError &error) {
            throw UsageError(path + u", "_s + QString::fromUtf8(error.what()));
        }
        config.hasScenario = true;
    }
    return config;
}

// Function-local statics create each stream on first use and keep it for the whole process, so all
// output shares one stream per channel.
QTextStream &out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err() {
    static QTextStream stream(stderr);
    return stream;
}

// Qt::endl flushes, so each line appears at once even when output is piped.
void print(const QString &text) {
    out() << text << Qt::endl;
}

// Only asks the event loop to stop with status 1; the call returns, and the caller continues until
// control is back in the loop.
void failAndExit(const QString &text) {
    err() << text << Qt::endl;
    QCoreApplication::exit(exitFailure);
}

// Payload text and phone number are taken by value, so they stay valid across the suspension at
// registerGateway. Any PairingError from parsing or registration ends the program with status 1.
// On success the id is set before connecting, so hello carries it.
QCoro::Task<> pairAndConnect(QNetworkAccessManager &network, QByteArray payloadText,
                             QString phoneNumber, GatewaySimulator &simulator) {
    try {
        const PairingPayload payload = parsePairingPayload(payloadText);
        print(u"** registering with "_s + payload.apiUrl.toDisplayString() + u" for agent "_s +
              payload.agentId);
        const QString gatewayId = co_await registerGateway(network, payload, phoneNumber);
        print(u"** registered as gateway "_s + gatewayId);
        simulator.setGatewayId(gatewayId);
        simulator.connectTo(payload.desktopUrl);
    } catch (const PairingError &error) {
        failAndExit(u"Pairing failed: "_s + QString::fromUtf8(error.what()));
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"telvane-gateway-sim"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.addHelpOption();
    parser.addOptions({
        {u"url"_s, u"Connect to the desktop's WebSocket at URL, e.g. ws://127.0.0.1:8765."_s,
         u"URL"_s},
        {u"pair"_s,
         u"Pair with the QR payload JSON in FILE (\"-\": standard input, before any "
         "command), register with its backend, then connect to its desktop address."_s,
         u"FILE|-"_s},
        {u"phone"_s, u"This phone's own number, registered when pairing."_s, u"NUMBER"_s},
        {u"gateway-id"_s, u"The gateway id to announce in hello when not pairing."_s, u"ID"_s},
        {u"answer-delay"_s, u"Seconds a dialled number rings before it answers (default 3)."_s,
         u"SECONDS"_s, u"3"_s},
        {u"fail-number"_s,
         u"Dialling NUMBER rings, then fails with REASON, e.g. \"+15550001=busy: line "
         "engaged\". Repeatable."_s,
         u"NUMBER=REASON"_s},
        {u"script"_s, u"Play the timed events of FILE once connected."_s, u"FILE"_s},
    });
    // process() handles --help itself and exits on unknown options before readConfig sees any
    // values.
    parser.process(app);

    Config config;
    QByteArray pairingPayload;
    try {
        config = readConfig(parser);
        // A payload file is read here, so an unreadable file counts as a usage error; with "-" the
        // payload arrives later through standard input.
        if (config.pairSource && *config.pairSource != u"-")
            pairingPayload = readFile(*config.pairSource);
    } catch (const UsageError &error) {
        err() << "telvane-gateway-sim: " << QString::fromUtf8(error.what()) << Qt::endl
              << "Try --help." << Qt::endl;
        return exitUsage;
    }

    // These objects live on main's stack for the whole event loop, and the lambdas below capture
    // them by reference.
    GatewaySimulator simulator(config.options);
    SimulatorConsole console(simulator);
    QNetworkAccessManager network;
    QObject::connect(&simulator, &GatewaySimulator::line, &app, print);
    // connectFailed and linkLost end the program with status 1, while closed, reached after quit
    // or end of input, ends it with 0.
    QObject::connect(&simulator, &GatewaySimulator::connectFailed, &app,
                     [&simulator](const QString &error) {
                         failAndExit(u"Could not connect to "_s +
                                     simulator.url().toDisplayString() + u": "_s + error);
                     });
    QObject::connect(&simulator, &GatewaySimulator::linkLost, &app,
                     [](const QString &reason) { failAndExit(u"Connection lost: "_s + reason); });
    QObject::connect(&simulator, &GatewaySimulator::closed, &app, [] { QCoreApplication::quit(); });

    std::unique_ptr<ScenarioPlayer> player;
    // The player starts on the first linkUp only (single-shot connection), so a reconnect does not
    // replay the scenario. A quit in the script closes the link, and the resulting closed signal
    // ends the program.
    if (config.hasScenario) {
        player = std::make_unique<ScenarioPlayer>(std::move(config.scenario), simulator, console);
        QObject::connect(player.get(), &ScenarioPlayer::line, &app, print);
        QObject::connect(player.get(), &ScenarioPlayer::finished, &app,
                         [] { print(u"## scenario finished"_s); });
        QObject::connect(player.get(), &ScenarioPlayer::quitRequested, &simulator,
                         &GatewaySimulator::close);
        QObject::connect(&simulator, &GatewaySimulator::linkUp, player.get(),
                         &ScenarioPlayer::start, Qt::SingleShotConnection);
    }

    // Commands typed or piped before the link is first up wait for it.
    const auto runCommand = [&console, &simulator](const QString &line) {
        // A console quit closes the link instead of exiting at once; the program ends when closed
        // is emitted.
        const SimulatorConsole::Result result = console.execute(line);
        if (!result.reply.isEmpty())
            print(result.reply);
        if (result.quit)
            simulator.close();
    };
    // everConnected stays true after a drop, so once the link has been up, later lines run at once
    // even while it is down; only lines before the first linkUp are held.
    bool everConnected = false;
    QStringList heldCommands;
    QObject::connect(&simulator, &GatewaySimulator::linkUp, &app, [&] {
        everConnected = true;
        // std::exchange empties the list before replaying, so each held line runs once, in the
        // order read.
        for (const QString &line : std::exchange(heldCommands, {}))
            runCommand(line);
    });

    // With --pair -, standard input first carries the payload; the lines after it are commands.
    bool awaitingPayload = config.pairSource == u"-"_s;
    QByteArray payloadLines;
    StdinLines input;
    // A payload spread over several lines is gathered until nlohmann::json::accept takes the whole
    // text as one JSON value. For example, "{" alone is not accepted, so the next line is awaited.
    // The line that completes the payload starts pairing, and later lines are held until the link
    // is up.
    QObject::connect(&input, &StdinLines::lineRead, &app, [&](const QString &line) {
        if (awaitingPayload) {
            payloadLines += line.toUtf8() + '\n';
            if (!nlohmann::json::accept(payloadLines.toStdString()))
                return;
            awaitingPayload = false;
            pairAndConnect(network, payloadLines, config.phoneNumber, simulator);
        } else if (everConnected) {
            runCommand(line);
        } else {
            heldCommands << line;
        }
    });
    // At end of input, an unfinished payload is a pairing failure. With a scenario the program
    // keeps running for the script. Once connected the link closes, and while still connecting it
    // closes as soon as the link comes up.
    QObject::connect(&input, &StdinLines::finished, &app, [&] {
        if (awaitingPayload)
            failAndExit(u"Pairing failed: standard input ended before a complete payload"_s);
        else if (config.hasScenario)
            return;
        else if (everConnected)
            simulator.close();
        else
            // Still connecting: a failure to connect must still be reported.
            QObject::connect(&simulator, &GatewaySimulator::linkUp, &simulator,
                             &GatewaySimulator::close, Qt::SingleShotConnection);
    });

    // Started from the loop so that an early failure can end it.
    QTimer::singleShot(0, &app, [&] {
        // With --url the simulator connects directly, and with a payload file it pairs from the
        // bytes read earlier. With --pair - nothing starts here, because the input handler starts
        // pairing.
        if (config.url)
            simulator.connectTo(*config.url);
        else if (!awaitingPayload)
            pairAndConnect(network, pairingPayload, config.phoneNumber, simulator);
    });
    return app.exec();
}
