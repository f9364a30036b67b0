#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace telvane::test {

// Records every debug line while alive, so a test can count lines or prove one never appeared.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { lines() << text; });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList &lines() {
        static QStringList captured;
        return captured;
    }
    qsizetype count(const QString &line) const { return lines().count(line); }
    bool anyContains(const QString &part) const {
        for (const QString &line : lines()) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace telvane::test
