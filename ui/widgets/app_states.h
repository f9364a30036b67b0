#pragma once

#include "theme/icon_font.h"

#include <QWidget>
#include <functional>

namespace telvane {

// A page header: title over subtitle, and an optional trailing view (a page action) at the
// right. The header takes ownership of the trailing view.
class SectionHeader final : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString &title, const QString &subtitle, QWidget *trailing = nullptr,
                  QWidget *parent = nullptr);
};

// Shown where a list has nothing to show.
class EmptyState final : public QWidget {
    Q_OBJECT
public:
    EmptyState(Icon icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);
};

// A spinner, with the message under it when one is given.
class LoadingState final : public QWidget {
    Q_OBJECT
public:
    explicit LoadingState(const QString &message = {}, QWidget *parent = nullptr);
};

// A failed load: icon, title, the message when one is given, and a Retry button that runs
// `onRetry`.
class ErrorStateView final : public QWidget {
    Q_OBJECT
public:
    ErrorStateView(const QString &title, const QString &message, std::function<void()> onRetry,
                   QWidget *parent = nullptr);
};

} // namespace telvane
