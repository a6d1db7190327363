#pragma once

#include "support/image_probe.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace bl::test {

// The widget drawn at scale 2 over `backdrop` (the notch's dark panel, or a settings window), saved
// for a person to look at.
inline QImage snapshotWidget(QWidget& widget, const QString& name, const QColor& backdrop)
{
    widget.ensurePolished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(backdrop);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    saveArtifact(image, name);
    return image;
}

} // namespace bl::test
