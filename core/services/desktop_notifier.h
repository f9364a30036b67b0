#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <stdexcept>

namespace telvane {

// Raised when the desktop could not show a toast.
class NotificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Desktop toast notifications. A toast with the same tag as an earlier one replaces it.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // Completes once the desktop has taken the toast; raises NotificationError otherwise.
    virtual QCoro::Task<> show(QString title, QString body, QString tag) = 0;
};

// The platform's notifier (chosen at build time).
std::unique_ptr<DesktopNotifier> createDesktopNotifier();

} // namespace telvane
