/*
 * Shows a metric as a button that previews its widget with sample data, and fades in an accent
 * border and a plus badge under the pointer. Which card is hovered is kept outside, behind the
 * hover binding: the enter and leave events only write to it, and the fade starts when
 * hoverChanged is called to compare it with this card's key. The animation drives m_emphasis, from
 * 0 to 1, which scales the opacity of border and badge.
 */
#include "panes/browser/browse_card.h"

#include "panes/browser/new_widget.h"
#include "platform/motion.h"
#include "platform/symbols.h"
#include "tiles/theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace bl {

// The preview tile is built from the members, since the parameters have been moved from by then;
// m_connector and m_metric must therefore stay declared before m_tile.
BrowseCard::BrowseCard(
    ConnectorEntry connector, MetricDescriptor metric, HoverBinding hover, TileImageCache* images, QWidget* parent)
    : QAbstractButton(parent)
    , m_connector(std::move(connector))
    , m_metric(std::move(metric))
    , m_hover(std::move(hover))
    , m_tile(previewTile(m_connector, m_metric))
    , m_images(images)
    , m_animation(new MotionAnimation(Motion::easeOut(0.12), this))
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(int(previewHeight));
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(m_metric.methodology);
    setAccessibleName(u"Add "_s + m_metric.label);
    setAttribute(Qt::WA_Hover);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_emphasis = value.toDouble();
        update();
    });
}

WidgetTile BrowseCard::previewTile(const ConnectorEntry& connector, const MetricDescriptor& metric)
{
    WidgetTile tile;
    tile.widget = makeNewWidget(u"browse-"_s + connector.id + u'/' + metric.id, connector, metric);
    tile.app = connector.metricApp();
    tile.state = TileState::value(SamplePreview::series(metric));
    tile.isEditing = false;
    tile.isHovered = false;
    tile.showsRange = metric.supportsSeries || metric.supportsCompare;
    return tile;
}

bool BrowseCard::isHovered() const
{
    const std::optional<QString> hovered = m_hover.get ? m_hover.get() : std::nullopt;
    return hovered == key();
}

// Fades from the current emphasis, so a pointer that leaves at 0.4 runs from 0.4 down to 0 without
// a jump. The 1 is added because qFuzzyCompare does not work against zero. A running animation is
// always restarted, as it may be heading for the other end.
void BrowseCard::hoverChanged()
{
    const double target = isHovered() ? 1.0 : 0.0;
    if (qFuzzyCompare(1 + target, 1 + m_emphasis) && m_animation->state() != QAbstractAnimation::Running)
        return;
    m_animation->stop();
    m_animation->setStartValue(m_emphasis);
    m_animation->setEndValue(target);
    m_animation->start();
}

QSize BrowseCard::sizeHint() const { return { 120, int(previewHeight) }; }

// Rows are 84 high with gaps of 10 between them: one row gives 84, two give 178. The max keeps a
// size of no rows from yielding a negative gap.
double BrowseCard::tileHeight(WidgetSize size) { return size.rows * 84.0 + std::max(size.rows - 1, 0) * 10.0; }

// The tile keeps its full height and only the clip is limited, so a tall widget is cut off at the
// bottom and not squeezed.
BrowseCard::PreviewFrame BrowseCard::previewFrame(WidgetSize size, double width)
{
    const QRectF tile(0, 0, width, tileHeight(size));
    return { tile, tile.intersected(QRectF(0, 0, width, previewHeight)) };
}

void BrowseCard::paintPreview(QPainter& painter, const WidgetTile& tile, double width, TileImageCache* images)
{
    const PreviewFrame frame = previewFrame(tile.widget.size, width);
    painter.save();
    // Intersecting keeps any clip the caller has set, and the restore below lifts this one before
    // the border and badge are drawn.
    painter.setClipRect(frame.clip, Qt::IntersectClip);
    if (images)
        tile.paint(painter, frame.tile, {}, *images);
    else
        tile.paint(painter, frame.tile);
    painter.restore();
}

void BrowseCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    paintPreview(painter, m_tile, bounds.width(), m_images);

    if (m_emphasis <= 0)
        return;
    QColor accent = NotchTheme::accent();
    accent.setAlphaF(float(accent.alphaF() * m_emphasis));
    QPainterPath border;
    // A stroke is centred on its path, so moving the path in by half the pen's width, 0.75, keeps
    // the whole border inside the card. The radius shrinks by the same amount to stay concentric
    // with the corner.
    const double inset = 1.5 / 2;
    border.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    painter.setPen(QPen(accent, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);

    const QRectF badge(bounds.right() - 5 - 17, bounds.top() + 5, 17, 17);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(badge);
    QColor white(Qt::white);
    white.setAlphaF(float(m_emphasis));
    Symbols::draw(painter, badge, u"plus"_sym, white, 9);
}

void BrowseCard::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (m_hover.set)
        m_hover.set(key());
}

void BrowseCard::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    // A late leave must not clear the card the pointer has already moved onto.
    if (m_hover.set && isHovered())
        m_hover.set(std::nullopt);
}

} // namespace bl
