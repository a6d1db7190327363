#pragma once

#include "platform/gui/file_dialogs.h"

#include <QList>
#include <QString>

#include <optional>

namespace bl::test {

// Answers every save dialog with `answer` (nothing: cancelled) and records what each one offered.
class RecordingFileDialogs final : public FileDialogs {
public:
    std::optional<QString> answer;
    QList<SaveFileOptions> asked;

    std::optional<QString> saveFile(QWidget*, const SaveFileOptions& options) override
    {
        asked.append(options);
        return answer;
    }
};

} // namespace bl::test
