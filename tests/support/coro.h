#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

namespace bl::test {

namespace detail {
    // QCoro::waitFor never returns when the task throws: catch here, rethrow outside.
    template <class T>
    QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error)
    {
        try {
            T value = co_await std::move(task);
            result->emplace(std::move(value));
        } catch (...) {
            *error = std::current_exception();
        }
    }
    inline QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr* error)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            *error = std::current_exception();
        }
    }
} // namespace detail

// Runs a task to completion on a nested event loop, rethrowing what it throws; for tests only.
template <class T> T run(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    auto wrapper = detail::capture(std::move(task), &result, &error);
    QCoro::waitFor(wrapper);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
inline void run(QCoro::Task<void> task)
{
    std::exception_ptr error;
    auto wrapper = detail::capture(std::move(task), &error);
    QCoro::waitFor(wrapper);
    if (error)
        std::rethrow_exception(error);
}

} // namespace bl::test
