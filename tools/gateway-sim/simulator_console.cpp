/*
 * Interprets one-line text commands against a GatewaySimulator. A static table gives each
 * command's name, argument placeholder and description. That table drives the help text, the
 * scenario parser's isCommand check and the argument check in execute. execute splits a line into
 * a word and the rest, checks it against the table and calls the matching simulator method; quit
 * and help are answered in the result without touching the simulator.
 */
#include "simulator_console.h"

#include "gateway_simulator.h"

#include <QStringList>

namespace telvane {

using namespace Qt::StringLiterals;

namespace {

struct CommandInfo {
    QString name;
    QString argument; // empty when the command takes none
    QString description;
};

// The table order is the help order. A name here that execute has no branch for passes every check
// and returns an empty result.
const QList<CommandInfo> &commands() {
    static const QList<CommandInfo> list{
        {u"ring"_s, u"NUMBER"_s, u"an incoming call from NUMBER starts ringing"_s},
        {u"answer"_s, {}, u"the ringing call is answered on the phone"_s},
        {u"end"_s, {}, u"the live call ends on the phone (a ringing incoming call is missed)"_s},
        {u"busy"_s, u"NUMBER"_s, u"a second caller NUMBER was missed while a call is live"_s},
        {u"fail"_s, u"REASON"_s,
         u"the live call fails with REASON, e.g. \"busy: line engaged\" or no_answer"_s},
        {u"drop"_s, {}, u"the phone loses the link without closing it"_s},
        {u"connect"_s, {}, u"reconnect after a drop (hello follows)"_s},
        {u"hello"_s, {}, u"send hello again"_s},
        {u"quit"_s, {}, u"close the link and exit"_s},
        {u"help"_s, {}, u"show these commands"_s},
    };
    return list;
}

// Linear search; the returned pointer points into the static list, so it stays valid for the
// program's life.
const CommandInfo *findCommand(const QString &word) {
    for (const CommandInfo &info : commands()) {
        if (info.name == word)
            return &info;
    }
    return nullptr;
}

} // namespace

bool SimulatorConsole::isCommand(const QString &word) {
    return findCommand(word) != nullptr;
}

QString SimulatorConsole::helpText() {
    QStringList rows{u"Commands:"_s};
    for (const CommandInfo &info : commands()) {
        const QString usage =
            info.argument.isEmpty() ? info.name : info.name + u' ' + info.argument;
        // Usage is padded to 16 characters so descriptions line up; a longer usage pushes its
        // description right.
        rows << u"  "_s + usage.leftJustified(16) + info.description;
    }
    return rows.join(u'\n');
}

SimulatorConsole::Result SimulatorConsole::execute(const QString &line) {
    const QString trimmed = line.trimmed();
    // Blank input gives an empty result: no reply and no quit.
    if (trimmed.isEmpty())
        return {};
    const qsizetype space = trimmed.indexOf(u' ');
    // left(-1) returns the whole string, so a line without a space is all command word with an
    // empty argument.
    const QString word = trimmed.left(space);
    const QString argument = space < 0 ? QString() : trimmed.mid(space + 1).trimmed();

    const CommandInfo *info = findCommand(word);
    if (!info)
        return {.reply = u"Unknown command \""_s + word + u"\"; type help for the list"_s};
    // An argument must be given exactly when the table names one, so "ring" alone and "answer now"
    // both get a usage reply. Everything after the first space is one argument, so "fail busy:
    // line engaged" passes the whole reason.
    if (info->argument.isEmpty() != argument.isEmpty()) {
        const QString usage = info->argument.isEmpty() ? word : word + u' ' + info->argument;
        return {.reply = u"Usage: "_s + usage};
    }

    if (word == u"ring")
        m_simulator.ring(argument);
    else if (word == u"answer")
        m_simulator.answer();
    else if (word == u"end")
        m_simulator.end();
    else if (word == u"busy")
        m_simulator.missWhileBusy(argument);
    else if (word == u"fail")
        m_simulator.fail(argument);
    else if (word == u"drop")
        m_simulator.drop();
    else if (word == u"connect")
        m_simulator.reconnect();
    else if (word == u"hello")
        m_simulator.sendHello();
    else if (word == u"quit")
        return {.quit = true};
    else if (word == u"help")
        return {.reply = helpText()};
    return {};
}

} // namespace telvane
