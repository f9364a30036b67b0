#pragma once

#include <QCoroTask>
#include <QString>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace telvane {

// The outcome of one push on a realtime channel.
struct PushResult {
    bool ok = false;
    QString error; // why it failed; empty when ok

    static PushResult success() { return {true, {}}; }
    static PushResult failure(QString why) { return {false, std::move(why)}; }
};

// A reply that coroutines can wait for. Waiters resume on a later turn of the event loop,
// never inside the code that delivers the reply, so they may freely call back into the channel.
class PendingReply {
public:
    bool isFinished() const { return m_result.has_value(); }
    // Only the first outcome counts.
    void finish(PushResult result);

    struct Awaiter {
        PendingReply &reply;
        bool await_ready() const noexcept { return reply.isFinished(); }
        void await_suspend(std::coroutine_handle<> waiter) { reply.m_waiters.push_back(waiter); }
        PushResult await_resume() const { return *reply.m_result; }
    };
    Awaiter operator co_await() { return Awaiter{*this}; }

private:
    std::optional<PushResult> m_result;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Keeps the reply alive for as long as the caller waits on it.
QCoro::Task<PushResult> waitFor(std::shared_ptr<PendingReply> reply);

} // namespace telvane
