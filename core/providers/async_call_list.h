#pragma once

#include "call.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace telvane {

// A list of calls fetched in the background and cached for the rest of the run. While a reload
// runs the previous value stays visible; watchers are told on every change through changed().
class AsyncCallList final : public QObject {
    Q_OBJECT
public:
    enum class Status { Loading, Failed, Loaded };
    using Loader = std::function<QCoro::Task<QList<Call>>()>;

    // Starts the first load at once.
    explicit AsyncCallList(Loader loader, QObject *parent = nullptr);

    Status status() const { return m_status; }
    // The latest loaded list; kept while reloading and after a failed reload.
    const QList<Call> &value() const { return m_value; }
    bool hasValue() const { return m_hasValue; }
    // Why the latest load failed; empty unless status() is Failed.
    const QString &error() const { return m_error; }
    // A load is under way while an earlier value is still shown.
    bool isReloading() const { return m_loading && m_status != Status::Loading; }

    // Fetches again now.
    void reload();
    // The list may be out of date: fetch again now if anyone watches it, else on next use.
    void markStale();
    // A use of the list: fetches again if it was marked stale while nobody watched.
    void refreshIfStale();

    // A view that shows the list counts as a watcher until it is destroyed or unwatches.
    void watch(QObject *watcher);
    void unwatch(QObject *watcher);
    int watcherCount() const { return static_cast<int>(m_watchers.size()); }

signals:
    void changed();

private:
    QCoro::Task<> load();

    Loader m_loader;
    Status m_status = Status::Loading;
    QList<Call> m_value;
    bool m_hasValue = false;
    QString m_error;
    bool m_loading = false;
    bool m_stale = false;
    // Only the newest load may set the value.
    quint64 m_generation = 0;
    QList<QPointer<QObject>> m_watchers;
};

} // namespace telvane
