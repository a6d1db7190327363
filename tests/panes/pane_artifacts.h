#pragma once

#include "support/image_probe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>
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

// A settings pane at the window's size, shown and grabbed as the screen has it, saved for a person
// to look at.
inline void saveShot(QWidget& pane, const QString& name)
{
    pane.resize(640, 620);
    pane.show();
    QCoreApplication::processEvents();
    QVERIFY(pane.grab().save(QDir(artifactsDir()).filePath(name)));
}

// The widget and its children drawn at `scale` over the notch's dark panel.
inline QImage renderOverPanel(QWidget& widget, qreal scale)
{
    QImage image((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(QColor(28, 28, 30));
    QPainter painter(&image);
    widget.render(&painter, {}, {}, QWidget::DrawChildren);
    return image;
}

// The pointer enters or leaves the widget.
inline void hover(QWidget* widget, bool enters)
{
    if (enters) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
}

} // namespace bl::test
