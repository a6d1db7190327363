#pragma once

#include "platform/gui/clipboard.h"

#include <QImage>
#include <QList>
#include <QString>

namespace bl::test {

// Keeps every image and text put on it, in order, and touches no real clipboard.
class RecordingClipboard final : public Clipboard {
public:
    QList<QImage> images;
    QStringList texts;

    void setImage(const QImage& image) override { images.append(image); }
    void setText(const QString& text) override { texts.append(text); }
};

} // namespace bl::test
