/*
 * Asks the session's file manager to select a file, and opens the containing folder instead at two
 * points: at once when the bus is not connected, or later when the call comes back with an error.
 * The watcher is a child of this object, so a pending answer is dropped if the object goes first.
 */
#include "platform/desktop/file_manager.h"

#include "platform/url_opener.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    Q_LOGGING_CATEGORY(lcFileManager, "brightledger.filemanager")
}

DesktopFileManager::DesktopFileManager(UrlOpener& folders, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_folders(folders)
    , m_bus(std::move(bus))
{
}

void DesktopFileManager::showItem(const QString& path)
{
    // Worked out before the call and captured by value, since the answer arrives after showItem()
    // has returned and `path` may be gone.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (!m_bus.isConnected()) {
        m_folders.open(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
        u"/org/freedesktop/FileManager1"_s, u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    // The second argument is the startup notification id, left empty.
    call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
    // Answered asynchronously: a bus without a file manager says so at once, a slow one does not block.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (!w->isError())
            return;
        qCInfo(lcFileManager).noquote() << "no file manager to show the item:" << w->error().message();
        m_folders.open(folder);
    });
}

} // namespace bl
