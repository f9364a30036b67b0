/*
 * Shows desktop toasts by calling Notify on the freedesktop notification service over D-Bus.
 * show() waits for the reply without blocking the event loop, then keeps the id the service
 * returned for the tag. The next toast with that tag passes that id so it replaces the earlier
 * one.
 */
#include "desktop_notifier_linux.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

namespace telvane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kAppName = QStringLiteral("Telvane Desktop");
// Let the notification server decide how long the toast stays.
constexpr int kServerDefaultTimeout = -1;

} // namespace

LinuxDesktopNotifier::LinuxDesktopNotifier(QDBusConnection bus)
    : m_bus(std::move(bus)) {}

QCoro::Task<> LinuxDesktopNotifier::show(QString title, QString body, QString tag) {
    if (!m_bus.isConnected())
        throw NotificationError("no D-Bus session bus: " +
                                m_bus.lastError().message().toStdString());

    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // Notify's arguments in order are app name, id to replace, icon, summary, body, actions, hints
    // and timeout. An id of 0, used the first time a tag is shown, asks for a new toast.
    notify << kAppName << m_shownIds.value(tag, 0u) << QString() << title << body << QStringList()
           << QVariantMap() << kServerDefaultTimeout;

    QDBusPendingCallWatcher watcher(m_bus.asyncCall(notify));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);

    const QDBusMessage reply = watcher.reply();
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw NotificationError(reply.errorMessage().toStdString());
    m_shownIds.insert(tag, reply.arguments().value(0).toUInt());
}

std::unique_ptr<DesktopNotifier> createDesktopNotifier() {
    return std::make_unique<LinuxDesktopNotifier>();
}

} // namespace telvane
