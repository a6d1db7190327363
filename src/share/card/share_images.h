#pragma once

#include "base/clock.h"
#include "tiles/icon_images.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <optional>

namespace bl {

struct ConnectorIcon;
struct ShareBackground;

// The decoded pictures one share view draws with: backdrops in full and as small thumbnails for the
// pickers, and the connector icons. Views prepare what they are about to draw, so painting never
// decodes a file.
class ShareImages {
public:
    enum class Detail { full, thumbnail };

    explicit ShareImages(const Clock& clock);

    // Decodes the picture of an asset background when it is not decoded yet; a missing picture is
    // remembered as missing.
    void prepare(const ShareBackground& background, Detail detail = Detail::full);
    void prepare(const ConnectorIcon& icon) { m_icons.prepare(icon); }

    // The decoded picture of an asset, or nothing when it is missing or was never prepared.
    std::optional<QImage> picture(const QString& assetName, Detail detail = Detail::full) const;
    const IconImages& icons() const { return m_icons; }

    // Thumbnails are decoded to fit this many pixels on their longer side.
    static constexpr int thumbnailSide = 160;

private:
    IconImages m_icons;
    QHash<QString, std::optional<QImage>> m_full;
    QHash<QString, std::optional<QImage>> m_thumbnails;
};

} // namespace bl
