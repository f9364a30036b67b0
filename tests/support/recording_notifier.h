#pragma once

#include "services/desktop_notifier.h"

#include <QList>
#include <optional>

namespace telvane::test {

// Remembers every toast instead of showing it; can be told to fail.
class RecordingNotifier final : public DesktopNotifier {
public:
    struct Toast {
        QString title;
        QString body;
        QString tag;
    };

    QCoro::Task<> show(QString title, QString body, QString tag) override {
        if (failure)
            throw NotificationError(failure->toStdString());
        toasts.append({title, body, tag});
        co_return;
    }

    QList<Toast> toasts;
    std::optional<QString> failure;
};

} // namespace telvane::test
