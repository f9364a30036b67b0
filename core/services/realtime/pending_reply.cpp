/*
 * Delivers a push outcome to every coroutine awaiting it, resuming each on a later turn through
 * the application's event queue.
 */
#include "services/realtime/pending_reply.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace telvane {

void PendingReply::finish(PushResult result) {
    if (m_result)
        return;
    m_result = std::move(result);
    for (const std::coroutine_handle<> waiter : std::exchange(m_waiters, {})) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<PushResult> waitFor(std::shared_ptr<PendingReply> reply) {
    co_return co_await *reply;
}

} // namespace telvane
