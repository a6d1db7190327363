/*
 * Opens a URL through xdg-open and waits a limited time to learn whether it was taken, falling
 * back to Qt's own opener where xdg-open is not found. The call blocks during these waits. An exit
 * within the settle time is judged by its code, and a process still running after it counts as
 * success.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    Q_LOGGING_CATEGORY(lcOpener, "brightledger.opener")

} // namespace

DesktopUrlOpener::DesktopUrlOpener(std::chrono::milliseconds settle)
    : m_settle(settle)
{
}

bool DesktopUrlOpener::open(const QUrl& url)
{
    const QString xdgOpen = QStandardPaths::findExecutable(u"xdg-open"_s);
    if (xdgOpen.isEmpty())
        return QDesktopServices::openUrl(url);
    // QDesktopServices only reports whether xdg-open started, not whether anything took the URL.
    auto* process = new QProcess;
    // The process has no parent, so every path below must delete it or arrange for that.
    process->setProgram(xdgOpen);
    process->setArguments({ url.toString(QUrl::FullyEncoded) });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        qCWarning(lcOpener) << "xdg-open did not start:" << process->errorString();
        delete process;
        return false;
    }
    // Deleting a running QProcess would kill it, so deletion waits for the finished signal, which
    // needs a running event loop.
    if (!process->waitForFinished(int(m_settle.count()))) {
        // The browser runs in the foreground of xdg-open: let it go on.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    const bool accepted = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (!accepted)
        qCWarning(lcOpener) << "xdg-open could not open the page; exit code" << process->exitCode();
    delete process;
    return accepted;
}

} // namespace bl
