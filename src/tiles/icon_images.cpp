/*
 * Decodes icon images ahead of painting and keeps them in hashes keyed by path or id. `prepare`
 * sends an icon either to the file cache, where a failed decode may be retried, or to the bundled
 * cache, where the first lookup settles the result for good. The const getters only read those
 * hashes, so an icon must have been prepared before they can return its image.
 */
#include "tiles/icon_images.h"

#include "tiles/connector_icon.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace bl {

namespace {

    // Icons are drawn a few dozen points wide at scale 2; a larger file is decoded at this size, so
    // the kept image stays small and every paint scales a small image.
    constexpr int maxImageSide = 256;
    constexpr Milliseconds recheckInterval = 1s;

    std::optional<QImage> decode(const QString& path)
    {
        // Only regular files: a pipe or device would stall the view that asks.
        if (!QFileInfo(path).isFile())
            return std::nullopt;
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize natural = reader.size();
        // The scaled size is set before `read` so that the decoder shrinks the image itself: 1024
        // × 512 becomes 256 × 128. If the reader can't tell the size up front, the image is
        // decoded at its full size.
        if (natural.isValid() && (natural.width() > maxImageSide || natural.height() > maxImageSide))
            reader.setScaledSize(natural.scaled(maxImageSide, maxImageSide, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    QImage whiteShape(const QImage& image)
    {
        QImage white = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&white);
        // SourceIn keeps the alpha already in the image and replaces its colour, so the fill turns
        // the mark white without filling its transparent parts.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(white.rect(), Qt::white);
        return white;
    }

} // namespace

IconImages::IconImages(const Clock& clock)
    : m_clock(clock)
{
}

void IconImages::prepare(const ConnectorIcon& icon)
{
    if (const auto path = icon.iconFile()) {
        prepareFile(*path);
        return;
    }
    prepareAsset(icon.assetID(), icon.usesMaterialTile());
}

void IconImages::prepareFile(const QString& path)
{
    const Milliseconds now = m_clock.elapsed();
    const auto known = m_files.find(path);
    // A decoded image ends all further checks of its path; only failures reach the code below, at
    // most once per interval.
    if (known != m_files.end() && (known->image || now - known->checkedAt < recheckInterval))
        return;
    const QFileInfo info(path);
    FileState current;
    current.exists = info.exists();
    if (current.exists) {
        current.size = info.size();
        current.modified = info.lastModified();
    }
    current.checkedAt = now;
    // An unchanged failure is not decoded again. This covers a file that is still missing, since
    // both states then hold the default size and time.
    if (known != m_files.end() && known->exists == current.exists && known->size == current.size
        && known->modified == current.modified) {
        known->checkedAt = now;
        return;
    }
    ++m_reads;
    current.image = decode(path);
    if (current.image)
        ++m_generation;
    m_files.insert(path, current);
}

void IconImages::prepareAsset(const QString& id, bool withTemplate)
{
    auto known = m_assets.constFind(id);
    if (known == m_assets.cend()) {
        std::optional<QImage> result;
        const QString path = u":/images/connector-"_s + id + u".png"_s;
        if (QFileInfo::exists(path)) {
            const QImage image(path);
            if (!image.isNull())
                result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        // A failed lookup is stored as an empty optional, so later calls find the id and don't try
        // the resource again.
        known = m_assets.insert(id, result);
        if (result)
            ++m_generation;
    }
    // This stays outside the loading branch because an id may first be prepared without a template
    // and need one later.
    if (withTemplate && *known && !m_templates.contains(id))
        m_templates.insert(id, whiteShape(**known));
}

std::optional<QImage> IconImages::file(const QString& path) const
{
    const auto found = m_files.constFind(path);
    return found == m_files.cend() ? std::nullopt : found->image;
}

// An unknown id gives a default, empty optional, the same answer as an id whose image did not
// load.
std::optional<QImage> IconImages::asset(const QString& id) const { return m_assets.value(id); }

std::optional<QImage> IconImages::templateAsset(const QString& id) const
{
    const auto found = m_templates.constFind(id);
    if (found == m_templates.cend())
        return std::nullopt;
    return *found;
}

} // namespace bl
