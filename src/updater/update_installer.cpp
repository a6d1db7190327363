#include "updater/update_installer.h"

#include "base/files.h"
#include "updater/helper/app_info.h"
#include "updater/helper/tool_process.h"
#include "updater/update_errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUuid>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl {

RunningApplication RunningApplication::current()
{
    return { runningInstallFolder(), QCoreApplication::applicationPid(), [] { QCoreApplication::quit(); } };
}

namespace UpdateInstaller {

    void runTool(const QString& tool, const QStringList& arguments)
    {
        const ToolResult result = runToolToEnd(tool, arguments);
        if (!result.started)
            throw SystemError(tool + u" did not start: "_s + result.startError);
        if (result.succeeded())
            return;
        const QString exited = tool + u" exited "_s + QString::number(result.exitStatus);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(result.errors);
        if (decoder.hasError())
            throw InstallError::copyFailed(exited);
        throw InstallError::copyFailed(text, exited);
    }

    QString locateHelper(const QString& installFolder)
    {
        const QDir root(installFolder);
        for (const QString& candidate :
            { u"bin/"_s + helperName.toString(), u"share/brightledger/"_s + helperName.toString() }) {
            const QFileInfo info(root.filePath(candidate));
            if (info.isFile() && info.isExecutable())
                return info.absoluteFilePath();
        }
        return {};
    }

    void installApp(const QString& newApp, const RunningApplication& running, const QString& downloads)
    {
        // Linux has no translocated copies: the install folder is where the application runs.
        const QFileInfo installed(running.installFolder);
        const QString parent = installed.absolutePath();
        // The swap renames inside the parent, so that is the folder that must be writable. A probe
        // folder also catches read-only file systems and mounts that access() alone may miss.
        if (::access(QFile::encodeName(parent).constData(), W_OK) != 0
            || !QTemporaryDir(QDir(parent).filePath(u".brightledger-probe-XXXXXX"_s)).isValid())
            throw InstallError::destinationNotWritable(parent);

        const QString staging
            = QDir(downloads).filePath(u"staged-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (!ensurePrivateFolder(staging))
            throw SystemError(u"cannot create "_s + staging);
        const auto removeStaging = [&staging] { QDir(staging).removeRecursively(); };
        const QString stagedApp = QDir(staging).filePath(installed.fileName());
        const QString stagedHelper = QDir(staging).filePath(helperName.toString());
        try {
            runTool(u"/usr/bin/cp"_s, { u"-a"_s, u"--"_s, newApp, stagedApp });
            // Quarantine marks do not exist here.
            const QString helper = locateHelper(running.installFolder);
            if (helper.isEmpty())
                throw InstallError::helperMissing();
            // The helper must not run from inside the folder it replaces.
            runTool(u"/usr/bin/cp"_s, { u"-a"_s, u"--"_s, helper, stagedHelper });
        } catch (...) {
            removeStaging();
            throw;
        }

        const QStringList arguments { u"--wait-pid"_s, QString::number(running.processId), u"--staged"_s, stagedApp,
            u"--destination"_s, installed.absoluteFilePath(), u"--relaunch"_s };
        if (!QProcess::startDetached(stagedHelper, arguments)) {
            // Quitting now would leave the user without the update and without the application.
            removeStaging();
            throw InstallError::helperMissing();
        }
        if (running.terminate)
            running.terminate();
    }

} // namespace UpdateInstaller

} // namespace bl
