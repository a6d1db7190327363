#include "updater/helper/tool_process.h"

#include <QProcess>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl {

ToolResult runToolToEnd(const QString& tool, const QStringList& arguments)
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
    while (process.waitForReadyRead(-1))
        result.output += process.readAllStandardOutput();
    process.waitForFinished(-1);
    result.output += process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

} // namespace bl
