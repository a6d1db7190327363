#pragma once

#include "platform/gui/clipboard.h"

#include <QImage>
#include <QList>

namespace bl::test {

// Keeps every image put on it, in order, and touches no real clipboard.
class RecordingClipboard final : public Clipboard {
public:
    QList<QImage> images;

    void setImage(const QImage& image) override { images.append(image); }
};

} // namespace bl::test
