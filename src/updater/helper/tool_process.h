#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bl {

// The outcome of a system tool run to completion.
struct ToolResult {
    bool started = false;
    QString startError; // when it did not start
    int exitStatus = -1; // the exit code; -1 when it crashed or was killed
    QByteArray output;
    QByteArray errors;

    bool succeeded() const { return started && exitStatus == 0; }
};

// Runs a tool by argument list (no shell) in its own process group, with a minimal C-locale
// environment, and waits for it. Blocking; any thread.
ToolResult runToolToEnd(const QString& tool, const QStringList& arguments);

} // namespace bl
