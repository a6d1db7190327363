#pragma once

#include "tiles/tile/widget_tile.h"
#include "tiles/tile_samples.h"

#include <QDateTime>
#include <QImage>
#include <QRectF>

#include <optional>

namespace bl::test {

// Shared by the tile tests: every tile is laid out and drawn at the contact sheets' time.
inline const QDateTime now = sheetNow;

bool near(double a, double b, double tolerance = 1e-6);

QRectF frameOf(WidgetSize size);

WidgetTile::Layout layoutOf(const WidgetTile& tile);

// The tile at its grid size, 5 points in from the image's corner.
QImage render(const WidgetTile& tile, double seconds = 0, bool reduceMotion = true);

int maxAlpha(const QImage& image, const QRectF& logical);

MetricSeries withDelta(std::optional<double> percent);

} // namespace bl::test
