#pragma once

// A desktop on the test's X server: openbox to hand the keyboard around as a desktop does, and the
// pointer and keys of a real user (xdotool). Header only, like the other process helpers.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace bl::test {

class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Starts openbox and waits until it manages the screen. Returns what went wrong, or an empty text.
    QString start()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString started = QDir(m_dir.path()).filePath(QStringLiteral("started"));
        m_process.start(QStringLiteral("openbox"), { QStringLiteral("--startup"), QStringLiteral("touch ") + started });
        if (!m_process.waitForStarted())
            return QStringLiteral("openbox is not installed (scripts/setup installs it)");
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(started)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return QStringLiteral("openbox did not start: ")
                    + QString::fromLocal8Bit(m_process.readAllStandardError());
            QTest::qWait(20);
        }
        return {};
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

inline void xdotool(const QStringList& arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
    QCoreApplication::processEvents();
}

inline void clickAt(QPoint global)
{
    xdotool({ QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

} // namespace bl::test
