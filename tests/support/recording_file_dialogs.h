#pragma once

#include "platform/gui/file_dialogs.h"

#include <QList>
#include <QString>

#include <optional>

namespace bl::test {

// Answers every save dialog with `answer` and every folder picker with `folderAnswer` (nothing:
// cancelled), and records what each one offered.
class RecordingFileDialogs final : public FileDialogs {
public:
    std::optional<QString> answer;
    QList<SaveFileOptions> asked;

    std::optional<QString> saveFile(QWidget*, const SaveFileOptions& options) override
    {
        asked.append(options);
        return answer;
    }

    // The folder picker's answer (nothing: cancelled) and what each picker showed.
    std::optional<QString> folderAnswer;
    QList<FolderDialogOptions> foldersAsked;

    std::optional<QString> chooseFolder(QWidget*, const FolderDialogOptions& options) override
    {
        foldersAsked.append(options);
        return folderAnswer;
    }
};

} // namespace bl::test
