#pragma once

#include "base/suspension.h"

#include <QProcess>

namespace bl {

// Fires true once the process has ended, false when it could not be started: a failed start emits
// no finished(). Queued, so a co_await placed after start() sees either.
inline Suspension<bool> processEnded(QProcess& process)
{
    Suspension<bool> ended;
    QObject::connect(
        &process, &QProcess::finished, &process, [ended] { ended.fire(true); }, Qt::QueuedConnection);
    QObject::connect(
        &process, &QProcess::errorOccurred, &process,
        [ended](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended.fire(false);
        },
        Qt::QueuedConnection);
    return ended;
}

} // namespace bl
