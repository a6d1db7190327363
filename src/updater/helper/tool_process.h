#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

namespace bl {

// The outcome of a system tool run to completion.
struct ToolResult {
    bool started = false;
    QString startError; // when it did not start
    int exitStatus = -1; // the exit code; -1 when it crashed or was killed
    QByteArray output;
    QByteArray errors;
    bool stopped = false; // the watcher stopped it, or refused what came before the end

    bool succeeded() const { return started && !stopped && exitStatus == 0; }
};

// Sees a tool's output as it comes, standard output and standard error apart (either may be
// empty); false stops the tool.
using ToolWatcher = std::function<bool(QByteArrayView output, QByteArrayView errors)>;

// Runs a tool by argument list (no shell) in its own process group, with a minimal C-locale
// environment, and waits for it. When `watch` stops it, the whole group is killed at once.
// Blocking; any thread.
ToolResult runToolToEnd(const QString& tool, const QStringList& arguments, const ToolWatcher& watch = {});

} // namespace bl
