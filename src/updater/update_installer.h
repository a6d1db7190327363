#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace bl {

// The running application as the hand-over sees it.
struct RunningApplication {
    QString installFolder; // the prefix holding bin/ and share/brightledger/
    qint64 processId = 0;
    std::function<void()> terminate; // the application's normal quit path

    // This process, its install folder and QCoreApplication::quit.
    static RunningApplication current();
};

// Stages a verified application folder and hands it to the helper, which replaces the
// installed folder once this process has ended. Blocking; main thread.
namespace UpdateInstaller {

    inline constexpr QStringView helperName = u"brightledger-update-helper";

    // Runs a tool to completion; throws InstallError::copyFailed with its standard error on a
    // non-zero exit, SystemError when it cannot be started.
    void runTool(const QString& tool, const QStringList& arguments);

    // The helper of an install folder: bin/ first, then share/brightledger/; empty when neither exists.
    QString locateHelper(const QString& installFolder);

    // Copies `newApp` into a "staged-" folder of `downloads` under the installed folder's name,
    // starts a copy of the helper with the seven arguments and asks the application to quit.
    // Throws InstallError, or SystemError. When the helper cannot be started, the staging folder
    // is removed and the application keeps running.
    void installApp(const QString& newApp, const RunningApplication& running, const QString& downloads);

} // namespace UpdateInstaller

} // namespace bl
