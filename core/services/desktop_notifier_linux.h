#pragma once

#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QHash>

namespace telvane {

// Toasts through the freedesktop notification service (org.freedesktop.Notifications).
class LinuxDesktopNotifier final : public DesktopNotifier {
public:
    explicit LinuxDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<> show(QString title, QString body, QString tag) override;

private:
    QDBusConnection m_bus;
    // The service's id of the last toast per tag, passed as replaces_id.
    QHash<QString, uint> m_shownIds;
};

} // namespace telvane
