#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace bl {

class UrlOpener;

// Shows a file to the user in the desktop's file manager. An interface so tests can record what
// would have been shown instead of opening a window.
class FileManager {
public:
    virtual ~FileManager() = default;

    // Opens the file's folder with the file selected. Never fails to the caller.
    virtual void showItem(const QString& path) = 0;
};

// The file manager of the session through org.freedesktop.FileManager1.ShowItems; when no file
// manager answers, the folder is opened through `folders` instead (without the selection).
class DesktopFileManager final : public QObject, public FileManager {
    Q_OBJECT
public:
    // `folders` must outlive this object.
    explicit DesktopFileManager(
        UrlOpener& folders, QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void showItem(const QString& path) override;

private:
    UrlOpener& m_folders;
    QDBusConnection m_bus;
};

} // namespace bl
