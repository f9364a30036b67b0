#include "stdin_lines.h"

#include <cstdio>

namespace telvane {

StdinLines::StdinLines(QObject *parent)
    : QObject(parent) {
    // No stdio buffer: a line left in it would never wake the notifier. Qt reads a sequential
    // FILE without blocking, so each read takes only what is there.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    m_stdin.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_notifier = new QSocketNotifier(m_stdin.handle(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StdinLines::readAvailable);
}

void StdinLines::readAvailable() {
    const QByteArray chunk = m_stdin.read(4096);
    if (chunk.isEmpty()) {
        m_notifier->setEnabled(false);
        if (!m_pending.isEmpty())
            emit lineRead(QString::fromUtf8(m_pending));
        m_pending.clear();
        emit finished();
        return;
    }
    m_pending += chunk;
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        emit lineRead(QString::fromUtf8(m_pending.left(end)).trimmed());
        m_pending.remove(0, end + 1);
    }
}

} // namespace telvane
