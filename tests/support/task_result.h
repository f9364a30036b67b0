#pragma once

#include <QCoroTask>
#include <memory>
#include <optional>

namespace telvane::test {

// Starts a task without blocking and exposes its result once it has finished, so a test can
// wait for it with QTRY_VERIFY while the event loop runs.
template <typename T>
std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task) {
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<> {
        into->emplace(co_await std::move(running));
    }(std::move(task), result);
    return result;
}

// The same for tasks without a value: the flag turns true when the task has finished.
inline std::shared_ptr<bool> startedVoid(QCoro::Task<> task) {
    auto finished = std::make_shared<bool>(false);
    [](QCoro::Task<> running, std::shared_ptr<bool> into) -> QCoro::Task<> {
        co_await std::move(running);
        *into = true;
    }(std::move(task), finished);
    return finished;
}

} // namespace telvane::test
