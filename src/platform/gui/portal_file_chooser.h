#pragma once

#include "platform/gui/file_dialogs.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include <optional>

class QWidget;

namespace bl {

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) on a session bus: the
// desktop's own open and save dialogs, over the application's window.
class PortalFileChooser {
public:
    // What the portal answered: the path chosen, or none when the user cancelled.
    struct Answer {
        std::optional<QString> path;
    };

    explicit PortalFileChooser(QDBusConnection bus = QDBusConnection::sessionBus());

    // Each runs the portal's dialog and waits for it on a nested event loop; nothing when no portal
    // took the call, so that the caller shows a dialog of its own.
    std::optional<Answer> saveFile(QWidget* parent, const SaveFileOptions& options, const QString& folder);
    std::optional<Answer> chooseFolder(QWidget* parent, const FolderDialogOptions& options, const QString& folder);

    // How the portal names an X11 window ("x11:1e00007"); empty for none.
    static QString parentWindow(QWidget* parent);

private:
    std::optional<Answer> ask(QWidget* parent, const QString& method, const QString& title, QVariantMap options);

    QDBusConnection m_bus;
};

} // namespace bl
