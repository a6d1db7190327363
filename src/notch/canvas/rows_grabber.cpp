/*
 * Draws and drives the handle that changes the grid's row count, and the capsule that offers an
 * update. A left press only records its position; a move 2 points or more away from it starts a
 * resize, further moves send fractional row counts to the layout model, and the release commits
 * them. Hovering and resizing feed one highlight, whose changes run the emphasis animation. The
 * notice follows the view model's available update by animating a presence value, which sets its
 * opacity and scale, and hides when that value ends at 0.
 */
#include "notch/canvas/rows_grabber.h"

#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"
#include "platform/fonts.h"
#include "platform/motion.h"
#include "platform/symbols.h"
#include "tiles/theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl {

double RowsGrabberMetrics::rowsForDrag(qint64 rowsAtDragStart, double translationY)
{
    // At 94 points per row, a drag that began at 2 rows and has moved 47 points down asks for 2.5;
    // moving up asks for fewer.
    return double(rowsAtDragStart) + translationY / pointsPerRow;
}

QRectF RowsGrabberMetrics::capsule(const QRectF& strip, double emphasis)
{
    const double width = 44 + (56 - 44) * emphasis;
    return { strip.center().x() - width / 2, strip.center().y() - 2, width, 4 };
}

QColor RowsGrabberMetrics::capsuleColour(double emphasis)
{
    const QColor rest = QColor::fromRgbF(1, 1, 1, 0.22f);
    const QColor& accent = NotchTheme::accent();
    const auto mix = [emphasis](float a, float b) { return float(a + (b - a) * emphasis); };
    return QColor::fromRgbF(mix(rest.redF(), accent.redF()), mix(rest.greenF(), accent.greenF()),
        mix(rest.blueF(), accent.blueF()), mix(rest.alphaF(), accent.alphaF()));
}

QString RowsGrabberMetrics::accessibleValue(const NotchLayoutModel& model)
{
    const qint64 rows = model.preview() ? model.preview()->rows : model.layout().rows;
    return QString::number(rows) + u" rows"_s;
}

RowsGrabber::RowsGrabber(NotchViewModel* view, NotchLayoutModel* model, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_model(model)
    , m_emphasisAnimation(new MotionAnimation(Motion::easeOut(0.14), this))
{
    setAccessibleName(QStringView(RowsGrabberMetrics::accessibleName).toString());
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent could
    // not refresh the hover state between presses.
    setMouseTracking(true);
    connect(m_emphasisAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_emphasis = value.toDouble();
        update();
    });
    connect(model, &NotchLayoutModel::layoutChanged, this, &RowsGrabber::updateAccessibleValue);
    connect(model, &NotchLayoutModel::previewChanged, this, &RowsGrabber::updateAccessibleValue);
    updateAccessibleValue();
}

QRectF RowsGrabber::stripRect() const
{
    // The capsule is centred on the strip alone, not on the whole widget. A widget less than 10
    // points high gives a strip of height 0 instead of a negative one.
    return QRectF(0, 0, width(), std::max(double(height()) - RowsGrabberMetrics::hitExtension, 0.0));
}

QSize RowsGrabber::sizeHint() const { return { 200, 22 + int(RowsGrabberMetrics::hitExtension) }; }

void RowsGrabber::updateAccessibleValue()
{
    if (m_model)
        setAccessibleDescription(RowsGrabberMetrics::accessibleValue(*m_model));
}

void RowsGrabber::increment()
{
    if (m_model)
        m_model->setRows(m_model->layout().rows + 1, true);
}

void RowsGrabber::decrement()
{
    if (m_model)
        m_model->setRows(m_model->layout().rows - 1, true);
}

// Called after a flag has changed, with the highlight as it was before. A hovered grabber that
// starts resizing was highlighted already, so no animation starts.
void RowsGrabber::highlightChanged(bool before)
{
    if (before == grabberHighlighted())
        return;
    m_emphasisAnimation->stop();
    // Starting from the current emphasis lets a highlight that is reversed halfway turn back from
    // where it stands instead of jumping.
    m_emphasisAnimation->setStartValue(m_emphasis);
    m_emphasisAnimation->setEndValue(grabberHighlighted() ? 1.0 : 0.0);
    m_emphasisAnimation->start();
}

void RowsGrabber::setHovered(bool hovered)
{
    if (m_isHovered == hovered)
        return;
    const bool before = grabberHighlighted();
    m_isHovered = hovered;
    // During a resize the pointer may leave the widget without losing the resize cursor;
    // mouseReleaseEvent restores the arrow if the pointer ends up outside.
    if (hovered)
        setCursor(Qt::SizeVerCursor);
    else if (!m_isResizing)
        setCursor(Qt::ArrowCursor);
    highlightChanged(before);
}

void RowsGrabber::setResizing(bool resizing)
{
    const bool before = grabberHighlighted();
    m_isResizing = resizing;
    highlightChanged(before);
}

void RowsGrabber::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(RowsGrabberMetrics::capsuleColour(m_emphasis));
    painter.drawRoundedRect(RowsGrabberMetrics::capsule(stripRect(), m_emphasis), 2, 2);
}

void RowsGrabber::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void RowsGrabber::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void RowsGrabber::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressAt = event->position();
}

void RowsGrabber::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) {
        setHovered(rect().contains(event->position().toPoint()));
        return;
    }
    const QPointF translation = event->position() - *m_pressAt;
    if (!m_isResizing) {
        // A move of (1, 1) is about 1.41 points long and leaves the press a plain click; (0, 2) is
        // enough to start the resize.
        if (std::hypot(translation.x(), translation.y()) < 2 || !m_model)
            return;
        m_rowsAtDragStart = m_model->layout().rows;
        setResizing(true);
        // Keeps the panel open while the pointer wanders outside it.
        if (m_view && !m_view->isInteracting())
            m_view->setIsInteracting(true);
    }
    m_model->updateRowsDrag(RowsGrabberMetrics::rowsForDrag(m_rowsAtDragStart, translation.y()));
}

void RowsGrabber::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressAt.reset();
    const bool hovered = rect().contains(event->position().toPoint());
    if (!m_isResizing) {
        setHovered(hovered);
        return;
    }
    setResizing(false);
    if (m_view && m_view->isInteracting())
        m_view->setIsInteracting(false);
    if (m_model)
        m_model->commitRowsDrag();
    setHovered(hovered);
    // If the pointer left during the drag, m_isHovered is already false and setHovered(false)
    // returns early with the resize cursor still set, so the arrow has to be restored here.
    if (!m_isHovered)
        setCursor(Qt::ArrowCursor);
}

void RowsGrabber::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Down)
        increment();
    else if (event->key() == Qt::Key_Up)
        decrement();
    else
        QWidget::keyPressEvent(event);
}

namespace {

    constexpr double symbolSize = 9;
    constexpr double textSize = 10;

} // namespace

UpdateNotice::UpdateNotice(NotchViewModel* view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_transition(new MotionAnimation(Motion::easeOut(0.2), this))
{
    setToolTip(QStringView(help).toString());
    setCursor(Qt::ArrowCursor);
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_presence = value.toDouble();
        update();
    });
    connect(m_transition, &QAbstractAnimation::finished, this, [this] {
        // The signal ends both directions, and only a fade that arrived at 0 hides the widget.
        // Hiding comes before updateGeometry() because sizeHint() gives up the notice's space only
        // once the widget is hidden.
        if (m_presence <= 0) {
            hide();
            updateGeometry();
        }
    });
    connect(view, &NotchViewModel::inputsChanged, this, &UpdateNotice::follow);
    m_followed = view->inputs().availableUpdate;
    if (m_followed) {
        m_version = *m_followed;
        m_presence = 1;
    }
    setVisible(m_followed.has_value());
    setAccessibleName(m_followed ? label(m_version).title : QString());
}

UpdateNotice::Label UpdateNotice::label(const QString& version)
{
    Label l;
    l.title = u"Update to "_s + version;
    const QFont font = Fonts::system(textSize, FontWeight::semibold);
    const QFontMetricsF metrics(font);
    const double symbolSide = Symbols::boxSize(symbolSize);
    const double textWidth = metrics.horizontalAdvance(l.title);
    const double contentHeight = std::max(symbolSide, metrics.height());
    // Across, this is 8 of padding, the symbol, a gap of 4, the text and 8 again, with 3 above and
    // below. A symbol box of 12 and a text 80 wide make a capsule of 112.
    l.size = QSizeF(8 + symbolSide + 4 + textWidth + 8, 3 + contentHeight + 3);
    l.symbol = QRectF(8, l.size.height() / 2 - symbolSide / 2, symbolSide, symbolSide);
    l.text = QRectF(l.symbol.right() + 4, 3, textWidth, contentHeight);
    return l;
}

QRectF UpdateNotice::capsuleRect() const
{
    const Label l = label(m_version);
    return { width() - trailingPadding - l.size.width(), (height() - l.size.height()) / 2, l.size.width(),
        l.size.height() };
}

QSize UpdateNotice::sizeHint() const
{
    // During the fade-out the widget is still shown and m_version still set, so the notice keeps
    // its space until the finished handler hides it.
    if (isHidden() || m_version.isEmpty())
        return { 0, 0 };
    const Label l = label(m_version);
    return { int(std::ceil(l.size.width() + trailingPadding)), int(std::ceil(l.size.height())) };
}

void UpdateNotice::follow()
{
    const std::optional<QString> offer = m_view ? m_view->inputs().availableUpdate : std::nullopt;
    if (offer == m_followed)
        return; // another input changed
    m_followed = offer;
    const bool offered = offer.has_value();
    if (offered) {
        m_version = *offer;
        show();
    }
    setAccessibleName(offered ? label(m_version).title : QString());
    m_transition->stop();
    // Beginning at the current presence lets an offer that returns halfway through the fade-out
    // come back from there. When one version replaces another at full presence, the run goes from
    // 1 to 1 and only the label changes.
    m_transition->setStartValue(m_presence);
    m_transition->setEndValue(offered ? 1.0 : 0.0);
    m_transition->start();
    updateGeometry();
    update();
}

void UpdateNotice::paintEvent(QPaintEvent*)
{
    if (m_version.isEmpty() || m_presence <= 0)
        return;
    const Label l = label(m_version);
    const QRectF capsule = capsuleRect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_presence);
    const double scale = 0.9 + 0.1 * m_presence;
    // Moving the origin to the capsule's centre and back makes it scale about its middle. At
    // presence 0.5 it is drawn at 0.95 of its size and at half opacity.
    painter.translate(capsule.center());
    painter.scale(scale, scale);
    painter.translate(-capsule.center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(NotchTheme::brandGradient(capsule));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.translate(capsule.topLeft());
    Symbols::draw(painter, l.symbol, u"arrow.down.circle.fill"_sym, Qt::white, symbolSize);
    painter.setFont(Fonts::system(textSize, FontWeight::semibold));
    painter.setPen(Qt::white);
    painter.drawText(l.text, Qt::AlignLeft | Qt::AlignVCenter, l.title);
}

void UpdateNotice::mouseReleaseEvent(QMouseEvent* event)
{
    const QRectF capsule = capsuleRect();
    const double radius = capsule.height() / 2;
    const QPointF p = event->position();
    // The straight middle and the two round ends are tested separately, so a click in a corner
    // outside the curve does nothing.
    const bool inside = capsule.adjusted(radius, 0, -radius, 0).contains(p)
        || QLineF(p, QPointF(capsule.left() + radius, capsule.center().y())).length() <= radius
        || QLineF(p, QPointF(capsule.right() - radius, capsule.center().y())).length() <= radius;
    // The offer is read again at the click: a notice that is fading out can still be hit, but
    // availableUpdate is empty by then and nothing is asked.
    if (event->button() == Qt::LeftButton && inside && m_view && m_view->inputs().availableUpdate)
        ask(m_view->requests().openUpdate);
}

} // namespace bl
