#pragma once

#include "notch/model/share_request.h"
#include "share/card/share_background.h"
#include "share/card/share_frame.h"
#include "share/card/share_images.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace bl {

// Rendering a card to a picture and naming its file.
namespace ShareExport {

    // The card at the frame's point size rendered at scale 2: an opaque image of exactly the frame's
    // pixels, recorded at 72 dots per inch (one point per pixel). Null when it cannot be made.
    QImage renderCardImage(const ShareRequest& request, WidgetSize widgetSize, const ShareBackground& background,
        std::optional<ChartKind> chart, const ShareFrame& frame, ShareImages& images);

    // The same encoded as PNG; nothing when rendering or encoding fails.
    std::optional<QByteArray> renderCardPNG(const ShareRequest& request, WidgetSize widgetSize,
        const ShareBackground& background, std::optional<ChartKind> chart, const ShareFrame& frame,
        ShareImages& images);

    // A lower-case slug of the app's name and the widget's title: letters and digits of any script
    // kept, every run of anything else one "-", none at either end; "bright-ledger" when nothing is
    // left; then ".png".
    QString shareFileName(const ShareRequest& request);

    // 72 dots per inch in dots per metre, as PNG records it.
    inline constexpr int dotsPerMetre = 2835;

} // namespace ShareExport

} // namespace bl
