#pragma once

#include "notch/model/share_request.h"
#include "share/card/share_frame.h"

#include <QImage>
#include <QString>

namespace bl::test {

// A share request for a revenue tile of a known app, with `state` (a 30-point value by default).
ShareRequest shareRequest(const TileState& state);
ShareRequest shareRequest();

const ShareFrame& frameWithId(const QString& id);

// The mean colour of the device pixels under a logical rect.
QColor meanColour(const QImage& image, const QRectF& logical);

} // namespace bl::test
