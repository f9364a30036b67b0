#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>

namespace telvane {

// Reads standard input line by line on the event loop, without a thread.
class StdinLines : public QObject {
    Q_OBJECT
public:
    explicit StdinLines(QObject *parent = nullptr);

signals:
    void lineRead(const QString &line);
    void finished();

private:
    void readAvailable();

    QFile m_stdin;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
};

} // namespace telvane
