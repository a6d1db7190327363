#include "updater/helper/tool_process.h"

#include <QProcess>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // How often a watched tool's output is looked at when it writes nothing on standard error.
    constexpr int kWatchIntervalMs = 20;

} // namespace

ToolResult runToolToEnd(const QString& tool, const QStringList& arguments, const ToolWatcher& watch)
{
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(u"LC_ALL"_s, u"C"_s);
    environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(tool, arguments);
    ToolResult result;
    result.started = process.waitForStarted(-1);
    if (!result.started) {
        result.startError = process.errorString();
        return result;
    }
    process.closeWriteChannel();
    // Drained as it comes: a long listing must not fill the pipe and stall the tool.
    const auto drain = [&] {
        const QByteArray output = process.readAllStandardOutput();
        const QByteArray errors = process.readAllStandardError();
        result.output += output;
        result.errors += errors;
        return !watch || (output.isEmpty() && errors.isEmpty()) || watch(output, errors);
    };
    if (watch) {
        // Woken by standard error, which tools write unbuffered, so the watcher hears at once.
        process.setReadChannel(QProcess::StandardError);
        while (process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(kWatchIntervalMs);
            if (!drain()) {
                result.stopped = true;
                // The group: the tool and whatever it started (tar's decompressor).
                if (const qint64 group = process.processId(); group > 1)
                    ::kill(-pid_t(group), SIGKILL);
                break;
            }
        }
    } else {
        while (process.waitForReadyRead(-1))
            drain();
    }
    process.waitForFinished(-1);
    // What came last counts too: a watcher that refuses it marks the ended tool as stopped.
    if (!result.stopped && !drain())
        result.stopped = true;
    result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

} // namespace bl
