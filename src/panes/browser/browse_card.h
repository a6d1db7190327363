#pragma once

#include "backend/connector_catalogue.h"
#include "tiles/tile/tile_image_cache.h"
#include "tiles/tile/widget_tile.h"

#include <QAbstractButton>
#include <QString>

#include <functional>
#include <optional>

namespace bl {

class MotionAnimation;

// One preview card of the browser's grid: the tile the metric would add, drawn with sample
// figures, a border and a "+" badge under the pointer. The tile is built once, at creation.
class BrowseCard : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double previewHeight = 178;
    static constexpr double cornerRadius = 14;

    // `hovered` reads the shared hovered key; `setHovered` writes it (nothing = none).
    struct HoverBinding {
        std::function<std::optional<QString>()> get;
        std::function<void(std::optional<QString>)> set;
    };

    // `images` keeps the tiles' still parts for every card of the pane; it must outlive the card.
    BrowseCard(ConnectorEntry connector, MetricDescriptor metric, HoverBinding hover, TileImageCache* images,
        QWidget* parent = nullptr);

    static QString key(const QString& entryID, const QString& metricID) { return entryID + u'/' + metricID; }
    QString key() const { return key(m_connector.id, m_metric.id); }
    const ConnectorEntry& connector() const { return m_connector; }
    const MetricDescriptor& metric() const { return m_metric; }
    const WidgetTile& preview() const { return m_tile; }
    bool isHovered() const;
    // The badge's and the border's visibility, 0…1, as last drawn.
    double emphasis() const { return m_emphasis; }
    // Repaints after the shared key changed; eases towards the new look.
    void hoverChanged();

    static WidgetTile previewTile(const ConnectorEntry& connector, const MetricDescriptor& metric);

    // Where a preview tile goes in a card `width` wide: drawn at its own height, so a tile taller
    // than two rows is cut at the foot of the card rather than squeezed, and one row sits at the top.
    struct PreviewFrame {
        QRectF tile; // the tile at the height its rows ask for
        QRectF clip; // what of it the card shows
    };
    static double tileHeight(WidgetSize size);
    static PreviewFrame previewFrame(WidgetSize size, double width);
    // Draws the tile into a card of `width` at the painter's origin; `images` may be null.
    static void paintPreview(QPainter& painter, const WidgetTile& tile, double width, TileImageCache* images);

    QSize sizeHint() const override;

protected:
    // The paint device's metric(PaintDeviceMetric), which the accessor of the same name would hide.
    using QWidget::metric;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ConnectorEntry m_connector;
    MetricDescriptor m_metric;
    HoverBinding m_hover;
    WidgetTile m_tile;
    TileImageCache* m_images;
    double m_emphasis = 0;
    MotionAnimation* m_animation = nullptr;
};

} // namespace bl
