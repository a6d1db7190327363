#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

namespace bl::test {

// Pixel probes on images painted at any device pixel ratio; positions and rects are logical.
QRgb pixelAt(const QImage& image, QPointF logical);
bool isTouched(const QImage& image, QPointF logical);
// How many device pixels outside `logical` are not fully transparent.
int touchedOutside(const QImage& image, const QRectF& logical);
int touchedInside(const QImage& image, const QRectF& logical);
// Saves the image as <artifactsDir>/<name>.png for a person to look at.
void saveArtifact(const QImage& image, const QString& name);

} // namespace bl::test
