/*
 * Decodes backdrop pictures once per level of detail and keeps them by asset name. Callers prepare
 * first and look up later; the lookup never loads anything.
 */
#include "share/card/share_images.h"

#include "share/card/share_background.h"
#include "tiles/connector_icon.h"

#include <QImageReader>

namespace bl {

namespace {

    std::optional<QImage> decode(const QString& path, int maxSide)
    {
        QImageReader reader(path);
        const QSize natural = reader.size();
        // The size comes from the header, before decoding: 1920 by 1080 with a limit of 160 is
        // read as 160 by 90. Smaller pictures are not enlarged, and an unknown size is read in
        // full.
        if (maxSide > 0 && natural.isValid() && (natural.width() > maxSide || natural.height() > maxSide))
            reader.setScaledSize(natural.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

} // namespace

ShareImages::ShareImages(const Clock& clock)
    : m_icons(clock)
{
}

void ShareImages::prepare(const ShareBackground& background, Detail detail)
{
    const auto* asset = std::get_if<ShareBackground::Asset>(&background.fill);
    if (!asset)
        return;
    auto& kept = detail == Detail::full ? m_full : m_thumbnails;
    // Tests for the key, not for a picture, so a failed decode is not tried again.
    if (kept.contains(asset->name))
        return;
    kept.insert(
        asset->name, decode(ShareBackground::assetPath(asset->name), detail == Detail::full ? 0 : thumbnailSide));
}

std::optional<QImage> ShareImages::picture(const QString& assetName, Detail detail) const
{
    const auto& kept = detail == Detail::full ? m_full : m_thumbnails;
    return kept.value(assetName, std::nullopt);
}

} // namespace bl
