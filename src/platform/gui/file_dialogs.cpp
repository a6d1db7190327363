#include "platform/gui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace bl {

std::optional<QString> QtFileDialogs::saveFile(QWidget* parent, const SaveFileOptions& options)
{
    QString folder = m_lastFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();

    QFileDialog dialog(parent, options.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(folder);
    if (!options.suffix.isEmpty()) {
        dialog.setNameFilter(u"%1 (*.%2)"_s.arg(options.filterName, options.suffix));
        dialog.setDefaultSuffix(options.suffix);
    }
    dialog.selectFile(options.suggestedName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return std::nullopt;
    m_lastFolder = QFileInfo(chosen.front()).absolutePath();
    return chosen.front();
}

std::optional<QString> QtFileDialogs::chooseFolder(QWidget* parent, const FolderDialogOptions& options)
{
    QFileDialog dialog(parent, options.message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, options.prompt);
    dialog.setDirectory(QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace bl
