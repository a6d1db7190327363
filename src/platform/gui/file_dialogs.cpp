/*
 * Runs the save and folder dialogs and returns the chosen path, or nothing when the user cancels.
 * DesktopFileDialogs asks the desktop portal first and turns to Qt's own dialogs in m_toolkit once
 * the portal gives no answer. Both classes remember the folder of the last accepted save and pass
 * it through saveFolder(), which makes sure that the next dialog has somewhere to start.
 */
#include "platform/gui/file_dialogs.h"

#include "platform/gui/portal_file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // In the window's colours, whatever the application's are; the Qt dialog's columns as wide as
    // their contents ("413 KiB" whole), in a dialog wide enough to show them.
    void fitToWindow(QFileDialog& dialog, QWidget* parent)
    {
        if (parent)
            dialog.setPalette(parent->window()->palette());
        // Found by its object name; a dialog without such a view skips this step. Column 0, the
        // file name, keeps the resize mode it has.
        if (auto* view = dialog.findChild<QTreeView*>(u"treeView"_s)) {
            for (int column = 1; column < view->header()->count(); ++column)
                view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
        // Only enlarges: a dialog of 640 by 480 becomes 760 by 480.
        dialog.resize(std::max(dialog.width(), 760), std::max(dialog.height(), 460));
    }

} // namespace

QString QtFileDialogs::saveFolder(const QString& lastFolder)
{
    QString folder = lastFolder;
    // The remembered folder may have been deleted or unmounted since, so it is checked on each
    // call. Downloads comes next under the same test, and the home folder is the last resort,
    // returned unchecked.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder;
}

std::optional<QString> QtFileDialogs::saveFile(QWidget* parent, const SaveFileOptions& options)
{
    const QString folder = saveFolder(m_lastFolder);
    QFileDialog dialog(parent, options.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(folder);
    if (!options.suffix.isEmpty()) {
        dialog.setNameFilter(u"%1 (*.%2)"_s.arg(options.filterName, options.suffix));
        // Added by the dialog when the typed name has no suffix: with "pdf", "report" comes back
        // as "report.pdf".
        dialog.setDefaultSuffix(options.suffix);
    }
    dialog.selectFile(options.suggestedName);
    fitToWindow(dialog, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return std::nullopt;
    m_lastFolder = QFileInfo(chosen.front()).absolutePath();
    return chosen.front();
}

// Starts in the home folder each time and leaves m_lastFolder alone, so choosing a folder does not
// move where the next save begins.
std::optional<QString> QtFileDialogs::chooseFolder(QWidget* parent, const FolderDialogOptions& options)
{
    QFileDialog dialog(parent, options.message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, options.prompt);
    dialog.setDirectory(QDir::homePath());
    fitToWindow(dialog, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

DesktopFileDialogs::DesktopFileDialogs(QDBusConnection bus)
    : m_portal(std::make_unique<PortalFileChooser>(std::move(bus)))
{
}

// Defined here, where PortalFileChooser is a complete type, as unique_ptr needs in order to delete
// it.
DesktopFileDialogs::~DesktopFileDialogs() = default;

std::optional<QString> DesktopFileDialogs::saveFile(QWidget* parent, const SaveFileOptions& options)
{
    if (!m_portalMissing) {
        // Two levels of absence: no answer at all means the portal could not serve and Qt's dialog
        // follows, while an answer without a path is the user's cancel and must not open a second
        // dialog.
        if (const auto answer = m_portal->saveFile(parent, options, QtFileDialogs::saveFolder(m_lastFolder))) {
            if (answer->path)
                m_lastFolder = QFileInfo(*answer->path).absolutePath();
            return answer->path;
        }
        // Shared with chooseFolder(): one failed try sends later dialogs of both kinds straight to
        // Qt, without asking the portal again.
        m_portalMissing = true;
    }
    return m_toolkit.saveFile(parent, options);
}

std::optional<QString> DesktopFileDialogs::chooseFolder(QWidget* parent, const FolderDialogOptions& options)
{
    if (!m_portalMissing) {
        if (const auto answer = m_portal->chooseFolder(parent, options, QDir::homePath()))
            return answer->path;
        m_portalMissing = true;
    }
    return m_toolkit.chooseFolder(parent, options);
}

} // namespace bl
