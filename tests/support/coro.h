#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

namespace bl::test {

namespace detail {
    template <class T> QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr* error)
    {
        try {
            auto value = co_await std::move(task);
            co_return std::optional<T>(std::move(value));
        } catch (...) {
            *error = std::current_exception();
        }
        co_return std::nullopt;
    }
    inline QCoro::Task<bool> captureVoid(QCoro::Task<void> task, std::exception_ptr* error)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            *error = std::current_exception();
        }
        co_return true;
    }
} // namespace detail

// Runs a task to completion on a nested event loop and rethrows what it threw (QCoro's waitFor
// alone would swallow it); for tests only.
template <class T> T run(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto wrapped = detail::capture(std::move(task), &error);
    auto value = QCoro::waitFor(wrapped);
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void run(QCoro::Task<void> task)
{
    std::exception_ptr error;
    auto wrapped = detail::captureVoid(std::move(task), &error);
    QCoro::waitFor(wrapped);
    if (error)
        std::rethrow_exception(error);
}

} // namespace bl::test
