#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace bl {

class PortalFileChooser;

// What a save dialog offers: the name it suggests and the one kind of file it writes.
struct SaveFileOptions {
    QString title;
    QString suggestedName;
    QString filterName; // "PNG image"
    QString suffix; // "png": the only suffix offered, added when the name has none

    bool operator==(const SaveFileOptions&) const = default;
};

// What a folder picker shows: its confirm button's text and a line that says what to pick.
struct FolderDialogOptions {
    QString prompt; // "Load"
    QString message;

    bool operator==(const FolderDialogOptions&) const = default;
};

// The desktop's open and save dialogs, behind an interface so tests can answer them.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Runs a modal save dialog over `parent`; the path the user confirmed, or nothing when the
    // dialog was cancelled or closed without one.
    virtual std::optional<QString> saveFile(QWidget* parent, const SaveFileOptions& options) = 0;
    // Runs a modal picker of one existing folder; nothing when it was cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const FolderDialogOptions& options) = 0;
};

// Qt's file dialogs (the desktop's own through its platform theme where it has one), in the colours
// of the window they open over, their columns wide enough for what they show. The save dialog opens
// in the folder of the last file saved, else the Downloads folder.
class QtFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(QWidget* parent, const SaveFileOptions& options) override;
    std::optional<QString> chooseFolder(QWidget* parent, const FolderDialogOptions& options) override;

    // Where a save dialog opens after `lastFolder` was saved to (empty: none yet).
    static QString saveFolder(const QString& lastFolder);

private:
    QString m_lastFolder;
};

// The desktop's own dialogs: the desktop portal's file chooser where the session offers one, else
// Qt's (above). A session whose portal did not answer once is not asked again.
class DesktopFileDialogs final : public FileDialogs {
public:
    explicit DesktopFileDialogs(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DesktopFileDialogs() override;

    std::optional<QString> saveFile(QWidget* parent, const SaveFileOptions& options) override;
    std::optional<QString> chooseFolder(QWidget* parent, const FolderDialogOptions& options) override;

private:
    std::unique_ptr<PortalFileChooser> m_portal;
    QtFileDialogs m_toolkit;
    bool m_portalMissing = false;
    QString m_lastFolder;
};

} // namespace bl
