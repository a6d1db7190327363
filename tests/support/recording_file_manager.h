#pragma once

#include "platform/desktop/file_manager.h"

#include <QStringList>

namespace bl::test {

// Records the files it was asked to show, in order, and opens nothing.
class RecordingFileManager final : public FileManager {
public:
    QStringList shown;

    void showItem(const QString& path) override { shown.append(path); }
};

} // namespace bl::test
