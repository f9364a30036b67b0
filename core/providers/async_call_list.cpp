/*
 * Keeps a background-fetched list and its load status; the constructor starts the first load.
 * markStale refetches at once while views watch, otherwise it only flags the list for the next use
 * or watcher. Each load takes a new generation number, so only the newest of overlapping loads
 * writes its result.
 */
#include "async_call_list.h"

namespace telvane {

AsyncCallList::AsyncCallList(Loader loader, QObject *parent)
    : QObject(parent)
    , m_loader(std::move(loader)) {
    reload();
}

void AsyncCallList::reload() {
    m_stale = false;
    load();
}

void AsyncCallList::markStale() {
    if (m_watchers.isEmpty())
        m_stale = true;
    else
        reload();
}

void AsyncCallList::refreshIfStale() {
    if (m_stale)
        reload();
}

void AsyncCallList::watch(QObject *watcher) {
    if (m_watchers.contains(watcher))
        return;
    m_watchers.append(watcher);
    connect(watcher, &QObject::destroyed, this, [this, watcher] { unwatch(watcher); });
    refreshIfStale();
}

void AsyncCallList::unwatch(QObject *watcher) {
    m_watchers.removeIf([watcher](const QPointer<QObject> &w) { return !w || w == watcher; });
    disconnect(watcher, &QObject::destroyed, this, nullptr);
}

QCoro::Task<> AsyncCallList::load() {
    QPointer self = this;
    const quint64 generation = ++m_generation;
    m_loading = true;
    // A reload over a loaded list keeps status Loaded, so the old value stays shown and
    // isReloading is true; a first load or a reload after a failure goes to Loading.
    if (m_status != Status::Loaded) {
        m_status = Status::Loading;
        m_error.clear();
    }
    emit changed();

    QList<Call> calls;
    std::optional<QString> failure;
    try {
        calls = co_await m_loader();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The list may have been destroyed during the wait, or a newer load started; either way this
    // result is dropped.
    if (!self || generation != m_generation)
        co_return;

    m_loading = false;
    if (failure) {
        m_status = Status::Failed;
        m_error = *failure;
    } else {
        m_status = Status::Loaded;
        m_value = std::move(calls);
        m_hasValue = true;
        m_error.clear();
    }
    emit changed();
}

} // namespace telvane
