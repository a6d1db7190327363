/*
 * Replaces an installed application folder with a staged one once the application has ended, then
 * starts it again if asked. run takes the steps strictly in order, parse, wait, swap and relaunch,
 * and stops at the first failure of the first three: 2 for a bad command line, 1 for a wait or
 * swap that failed. A relaunch that fails is only reported, since the new folder is already in
 * place by then.
 */
#include "updater/helper/update_helper.h"

#include "updater/helper/app_info.h"
#include "updater/helper/tool_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace bl::UpdateHelper {

namespace {

    void report(const QString& message)
    {
        (void)std::fprintf(stderr, "brightledger-update-helper: %s\n", qPrintable(message));
    }

    bool renameFile(const QString& from, const QString& to)
    {
        // rename(2) fails across file systems, where QFile::rename would fall back to copying, so
        // a move here happens in one step or not at all.
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    }

} // namespace

std::optional<Arguments> parseArguments(const QStringList& arguments)
{
    Arguments a;
    bool havePid = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& flag = arguments[i];
        if (flag == u"--relaunch"_s) {
            a.relaunch = true;
            continue;
        }
        // Every flag but --relaunch needs a value, so one at the very end makes the command line
        // malformed. A repeated flag overwrites the earlier value.
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString& value = arguments[++i];
        if (flag == u"--wait-pid"_s) {
            bool ok = false;
            a.waitPid = value.toLongLong(&ok);
            // kill() takes 0 and negative numbers as process groups, so waitForExit must never be
            // given one.
            if (!ok || a.waitPid <= 0)
                return std::nullopt;
            havePid = true;
        } else if (flag == u"--staged"_s) {
            a.staged = value;
        } else if (flag == u"--destination"_s) {
            a.destination = value;
        } else {
            return std::nullopt;
        }
    }
    if (!havePid || a.staged.isEmpty() || a.destination.isEmpty())
        return std::nullopt;
    return a;
}

bool waitForExit(qint64 pid, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    // Signal 0 only asks whether the process exists. A failure such as EPERM still means it does;
    // ESRCH alone ends the wait.
    while (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) {
        if (timer.elapsed() >= limit.count())
            return false;
        QThread::msleep(50);
    }
    return true;
}

std::optional<QString> swapInstall(const QString& staged, const QString& destination, const Rename& rename)
{
    const Rename move = rename ? rename : Rename(renameFile);
    const QFileInfo target(destination);
    const QDir parent = target.absoluteDir();
    // Both names share one fresh suffix, so leftovers of an earlier run cannot collide with them.
    // For "/opt/app" they are "/opt/.app.incoming-" and "/opt/.app.old-" plus the suffix.
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString incoming = parent.filePath(u"."_s + target.fileName() + u".incoming-"_s + suffix);
    const QString aside = parent.filePath(u"."_s + target.fileName() + u".old-"_s + suffix);

    // The staged copy lives in the caches folder, often on another file system than the install:
    // copy it beside the destination first, so both renames stay on one file system.
    const ToolResult copy = runToolToEnd(u"/usr/bin/cp"_s, { u"-a"_s, u"--"_s, staged, incoming });
    // The installed folder is still untouched here, so dropping the partial copy undoes
    // everything. The message joins cp's own words with startError, which is filled only when cp
    // did not start.
    if (!copy.succeeded()) {
        QDir(incoming).removeRecursively();
        return u"cannot copy the staged folder: "_s + QString::fromLocal8Bit(copy.errors).trimmed() + copy.startError;
    }
    if (!move(destination, aside)) {
        QDir(incoming).removeRecursively();
        return u"cannot move the installed folder aside"_s;
    }
    if (!move(incoming, destination)) {
        // Between the two renames nothing stands at the destination, so the old folder goes back
        // before the slower removal of the copy.
        const bool restored = move(aside, destination);
        QDir(incoming).removeRecursively();
        return restored ? u"cannot move the new folder in; the old one is back"_s
                        : u"cannot move the new folder in, nor the old one back: it is at "_s + aside;
    }
    // The result is ignored: the swap is done, and remains of the old folder do not make it a
    // failure.
    QDir(aside).removeRecursively();
    return std::nullopt;
}

int run(const QStringList& arguments)
{
    const std::optional<Arguments> parsed = parseArguments(arguments);
    if (!parsed) {
        report(u"usage: --wait-pid <pid> --staged <folder> --destination <folder> [--relaunch]"_s);
        return 2;
    }
    if (!waitForExit(parsed->waitPid, std::chrono::minutes(10))) {
        report(u"the application did not quit; nothing was replaced"_s);
        return 1;
    }
    if (const std::optional<QString> failure = swapInstall(parsed->staged, parsed->destination)) {
        report(*failure);
        return 1;
    }
    if (parsed->relaunch) {
        const QString executable = QDir(parsed->destination).filePath(executablePath.toString());
        if (!QProcess::startDetached(executable, {}))
            report(u"cannot start "_s + executable);
    }
    return 0;
}

} // namespace bl::UpdateHelper
