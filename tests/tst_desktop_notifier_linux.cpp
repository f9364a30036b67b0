// The freedesktop toast, against a notification service on a private D-Bus.
#include "services/desktop_notifier_linux.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace telvane;
using namespace Qt::StringLiterals;

namespace {

// Answers Notify like a notification daemon and remembers each call.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as the service saw it. The icon, actions, hints and timeout arguments are
    // not kept because the test never checks them.
    struct Received {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
    };
    QList<Received> received;

public slots:
    // The parameters follow the freedesktop Notify signature so that ExportAllSlots can publish
    // this slot over D-Bus. A nonzero replacesId is returned unchanged; otherwise the id is 40
    // plus the calls so far. The first new toast therefore gets 41, and the notifier must send
    // that back for the next toast with the same tag.
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &, int) {
        received.append({appName, replacesId, summary, body});
        return replacesId != 0 ? replacesId : static_cast<uint>(40 + received.size());
    }
};

// finished stays false if the wait runs out. failure holds the NotificationError message when
// show() raised.
struct Outcome {
    bool finished = false;
    std::optional<QString> failure;
};

// Runs show() to its end; QCoro::waitFor cannot be used as it never returns from a task that
// raises.
Outcome outcomeOf(QCoro::Task<> show) {
    // Shared ownership keeps the outcome alive for the coroutine even if the ten-second wait ends
    // while the task is still suspended and this function returns.
    auto outcome = std::make_shared<Outcome>();
    // The coroutine is invoked at once and catches only NotificationError. It is resumed by the
    // event loop that qWaitFor keeps spinning.
    [](QCoro::Task<> running, std::shared_ptr<Outcome> into) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (const NotificationError &e) {
            into->failure = QString::fromUtf8(e.what());
        }
        into->finished = true;
    }(std::move(show), outcome);
    // The caller checks `finished`.
    static_cast<void>(QTest::qWaitFor([&] { return outcome->finished; }, 10000));
    return *outcome;
}

} // namespace

class TestDesktopNotifierLinux : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void toastReplacesTheOneWithTheSameTag();
    void missingServiceRaises();
    void noBusRaises();

private:
    QProcess m_daemon;
    QString m_address;
};

void TestDesktopNotifierLinux::initTestCase() {
    // Without a dbus-daemon executable the whole class is skipped rather than failed.
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QSignalSpy ready(&m_daemon, &QProcess::readyReadStandardOutput);
    // --print-address=1 writes the bus address to standard output. --nofork keeps the daemon as
    // this child process, so cleanup can terminate it.
    m_daemon.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    QVERIFY(ready.wait(5000));
    m_address = QString::fromUtf8(m_daemon.readAllStandardOutput()).trimmed();
    QVERIFY(!m_address.isEmpty());
}

void TestDesktopNotifierLinux::cleanupTestCase() {
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    QSignalSpy finished(&m_daemon, &QProcess::finished);
    m_daemon.terminate();
    finished.wait(5000);
}

void TestDesktopNotifierLinux::toastReplacesTheOneWithTheSameTag() {
    QDBusConnection serviceBus = QDBusConnection::connectToBus(m_address, u"service"_s);
    FakeNotificationService service;
    QVERIFY(serviceBus.registerObject(u"/org/freedesktop/Notifications"_s, &service,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus.registerService(u"org.freedesktop.Notifications"_s));

    // The service and the client use different connection names, and both are disconnected at the
    // end so later tests start without them.
    LinuxDesktopNotifier notifier(QDBusConnection::connectToBus(m_address, u"client"_s));
    for (const auto &[body, tag] :
         {std::pair{u"0917"_s, u"incoming_call"_s}, std::pair{u"0918"_s, u"incoming_call"_s},
          std::pair{u"x"_s, u"other"_s}}) {
        const Outcome outcome = outcomeOf(notifier.show(u"Incoming Call"_s, body, tag));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.failure, std::nullopt);
    }

    // Trace: the first incoming_call toast sends replacesId 0 and gets 41. The second with the
    // same tag sends 41. The toast tagged other has no earlier toast, so it sends 0.
    QCOMPARE(service.received.size(), 3);
    QCOMPARE(service.received[0].appName, u"Telvane Desktop"_s);
    QCOMPARE(service.received[0].replacesId, 0u);
    QCOMPARE(service.received[0].summary, u"Incoming Call"_s);
    QCOMPARE(service.received[0].body, u"0917"_s);
    QCOMPARE(service.received[1].replacesId, 41u);
    QCOMPARE(service.received[1].body, u"0918"_s);
    QCOMPARE(service.received[2].replacesId, 0u);

    serviceBus.unregisterService(u"org.freedesktop.Notifications"_s);
    QDBusConnection::disconnectFromBus(u"service"_s);
    QDBusConnection::disconnectFromBus(u"client"_s);
}

void TestDesktopNotifierLinux::missingServiceRaises() {
    // The bus works but no one owns the notification name, so the call fails and show() must
    // raise.
    LinuxDesktopNotifier notifier(QDBusConnection::connectToBus(m_address, u"lonely"_s));
    const Outcome outcome =
        outcomeOf(notifier.show(u"Incoming Call"_s, u"0917"_s, u"incoming_call"_s));
    QVERIFY(outcome.finished);
    QVERIFY(outcome.failure.has_value());
    QDBusConnection::disconnectFromBus(u"lonely"_s);
}

void TestDesktopNotifierLinux::noBusRaises() {
    // The socket path does not exist, so the connection is never made. show() must still finish by
    // raising instead of hanging.
    LinuxDesktopNotifier notifier(
        QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"nobus"_s));
    const Outcome outcome =
        outcomeOf(notifier.show(u"Incoming Call"_s, u"0917"_s, u"incoming_call"_s));
    QVERIFY(outcome.finished);
    QVERIFY(outcome.failure.has_value());
    QDBusConnection::disconnectFromBus(u"nobus"_s);
}

QTEST_GUILESS_MAIN(TestDesktopNotifierLinux)
#include "tst_desktop_notifier_linux.moc"
