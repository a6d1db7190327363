#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace bl {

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

// Qt's file dialogs (the desktop's own through its platform theme where it has one). The save
// dialog opens in the folder of the last file saved, else the Downloads folder.
class QtFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(QWidget* parent, const SaveFileOptions& options) override;
    std::optional<QString> chooseFolder(QWidget* parent, const FolderDialogOptions& options) override;

private:
    QString m_lastFolder;
};

} // namespace bl
