#pragma once

#include <QLoggingCategory>

namespace bl {

class LogFile;

// The system loggers: categories "brightledger.<name>", created once and shared.
namespace Log {

    const QLoggingCategory& notch();
    const QLoggingCategory& api();
    const QLoggingCategory& plugins();
    const QLoggingCategory& updater();

    // Sends every info, warning and critical message of a "brightledger.*" category to `file` as
    // well (category without the prefix), with credentials masked in both places. Debug messages
    // stay out of the file. Messages from other threads reach the file through its event loop.
    // Pass nullptr to stop; a destroyed LogFile stops it by itself.
    void forwardToFile(LogFile* file);

    namespace detail {
        // While one lives on a thread, its messages are not forwarded: the log file reports its
        // own failures through the "api" logger and must not feed them back to itself.
        struct NoForwardScope {
            NoForwardScope();
            ~NoForwardScope();
            NoForwardScope(const NoForwardScope&) = delete;
            NoForwardScope& operator=(const NoForwardScope&) = delete;
        };
        void fileDestroyed(LogFile* file);
    }

} // namespace Log

} // namespace bl
