/*
 * Routes the app's own log categories through a Qt message handler that masks the text, hands it
 * to the previous handler and, except for debug messages, to a log file. Nothing is masked or
 * filed until forwardToFile has installed the handler. The target pointer is shared between
 * threads under a mutex, and writes run on the file's own thread.
 */
#include "core/stores/log.h"

#include "core/stores/log_file.h"

#include <QMetaObject>
#include <QThread>

#include <mutex>

using namespace Qt::StringLiterals;

namespace bl::Log {

Q_LOGGING_CATEGORY(lcNotch, "brightledger.notch")
Q_LOGGING_CATEGORY(lcApi, "brightledger.api")
Q_LOGGING_CATEGORY(lcPlugins, "brightledger.plugins")
Q_LOGGING_CATEGORY(lcUpdater, "brightledger.updater")

const QLoggingCategory& notch() { return lcNotch(); }
const QLoggingCategory& api() { return lcApi(); }
const QLoggingCategory& plugins() { return lcPlugins(); }
const QLoggingCategory& updater() { return lcUpdater(); }

namespace {

    // Category names must begin with this, or the handler passes their messages on unmasked and
    // unfiled. "brightledger.api" is filed as "api".
    constexpr QLatin1StringView prefix = "brightledger."_L1;

    std::mutex forwardMutex;
    LogFile* forwardTarget = nullptr;
    QtMessageHandler previousHandler = nullptr;
    bool handlerInstalled = false;
    // A depth rather than a flag, so scopes can nest; per thread, so one thread's scope does not
    // silence the others.
    thread_local int noForwardDepth = 0;

    void forward(const QString& category, const QString& message)
    {
        // Stays locked while a call is queued from another thread, so fileDestroyed has to wait
        // until the file pointer is no longer in use.
        std::unique_lock lock(forwardMutex);
        LogFile* file = forwardTarget;
        if (!file)
            return;
        if (QThread::currentThread() == file->thread()) {
            // Only this thread can destroy the file, so it outlives the unlocked call.
            lock.unlock();
            // Unlocked by now, because the mutex is not recursive: a message logged during the
            // write could come back here and deadlock.
            file->write(category, message);
            return;
        }
        QMetaObject::invokeMethod(
            file, [file, category, message] { file->write(category, message); }, Qt::QueuedConnection);
    }

    void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const QLatin1StringView category(context.category ? context.category : "");
        if (!category.startsWith(prefix)) {
            if (previousHandler)
                previousHandler(type, context, message);
            return;
        }
        const QString masked = LogFile::redact(message);
        if (type != QtDebugMsg && noForwardDepth == 0)
            forward(QString(category.sliced(prefix.size())), masked);
        if (previousHandler)
            previousHandler(type, context, masked);
    }

} // namespace

void forwardToFile(LogFile* file)
{
    std::lock_guard lock(forwardMutex);
    forwardTarget = file;
    // Installed once only. A second install would return this handler as the previous one, and it
    // would then call itself without end.
    if (!handlerInstalled) {
        previousHandler = qInstallMessageHandler(handler);
        handlerInstalled = true;
    }
}

namespace detail {

    NoForwardScope::NoForwardScope() { ++noForwardDepth; }
    NoForwardScope::~NoForwardScope() { --noForwardDepth; }

    void fileDestroyed(LogFile* file)
    {
        std::lock_guard lock(forwardMutex);
        // Compared first, so the end of an old file does not detach a newer target.
        if (forwardTarget == file)
            forwardTarget = nullptr;
    }

} // namespace detail

} // namespace bl::Log
