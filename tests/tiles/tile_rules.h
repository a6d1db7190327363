#pragma once

#include "tiles/tile/widget_tile.h"

#include <QStringList>

namespace bl::test {

// The layout rules every tile keeps, wherever it is drawn: no text leaves the tile, lies over
// another or over the chart, or is cut to a sliver; the figure gives way after the title; a gauge's
// label stays inside its ring; list charts show whole rows. Empty when it keeps them, else what it
// breaks.
QStringList brokenRules(const WidgetTile::Layout& l);

// Long titles, names, labels, details, figures and amounts.
void withLongTexts(WidgetTile& tile);

} // namespace bl::test
