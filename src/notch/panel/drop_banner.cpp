/*
 * Draws an alert as a capsule that grows from a lone icon to icon, text and arrow as openness goes
 * from 0 to 1. layout() works out every position, colour and opacity from the rectangle, the alert
 * and the openness, and paint() only draws that result. The button at the end holds one such
 * banner, repaints when its alert or openness changes, and takes clicks inside the capsule only.
 */
#include "notch/panel/drop_banner.h"

#include "core/logic/app_catalog.h"
#include "notch/panel/notch_content_sizes.h"
#include "notch/panel/panel_controls.h"
#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    constexpr double faceSpacing = 10;
    constexpr double arrowPointSize = 10;
    constexpr double markSide = 9;

    // Does not limit t: values outside 0 to 1 run past a or b.
    double mix(double a, double b, double t) { return a + (b - a) * t; }
} // namespace

QString NotchDropBanner::help(const NotchAlert& alert)
{
    return alert.linkURL() ? u"Open in your browser"_s : u"Open notifications"_s;
}

// Openness is used unclamped here, unlike in layout(), so 1.1 gives a size a tenth of the
// difference beyond the open one.
QSizeF NotchDropBanner::size(double openness)
{
    const QSizeF closed = NotchBannerMetrics::size(false), open = NotchBannerMetrics::size(true);
    return { mix(closed.width(), open.width(), openness), mix(closed.height(), open.height(), openness) };
}

NotchDropBanner::Layout NotchDropBanner::layout(const QRectF& rect) const
{
    const double t = std::clamp(openness, 0.0, 1.0);
    Layout out;
    out.shape = rect;
    // Half the shorter side makes the ends full half circles at every size.
    out.cornerRadius = std::min(rect.height(), rect.width()) / 2;
    out.help = help(alert);
    const double padding
        = mix(NotchBannerMetrics::horizontalPadding(false), NotchBannerMetrics::horizontalPadding(true), t);
    const double side = NotchBannerMetrics::iconSize;
    out.iconRect = QRectF(rect.left() + padding, rect.center().y() - side / 2, side, side);
    out.icon = ConnectorIcon { AppCatalog::app(alert.provider, {}), side, true, std::nullopt };
    // The offsets put the centre of the mark 3 points right of and below the icon's lower right
    // corner.
    if (alert.severity == AlertSeverity::warning)
        out.warningMark = QRectF(
            out.iconRect.right() - markSide / 2 + 3, out.iconRect.bottom() - markSide / 2 + 3, markSide, markSide);
    // A closed banner stops here, with neither text nor arrow laid out.
    if (t <= 0)
        return out;
    out.textOpacity = t;
    double right = rect.right() - padding;
    if (alert.linkURL()) {
        const double box = Symbols::boxSize(arrowPointSize);
        out.arrow = QRectF(right - box, rect.center().y() - box / 2, box, box);
        // Moves the text's right limit so that a long title ends before the arrow; without a link
        // the text may use that space.
        right -= box + faceSpacing;
    }
    // The block enters from 12 points to the left as it fades in.
    const double left = out.iconRect.right() + faceSpacing - 12 * (1 - t);
    // Early in the opening the rectangle may have no room between icon and right edge; the width
    // then stays at 0 instead of going negative. At t = 0.25 the block still sits 9 points left of
    // its final place.
    const double width = std::max(right - left, 0.0);
    const QFont titleFont = Fonts::system(12.5, FontWeight::semibold);
    const QFont detailFont = Fonts::system(11, FontWeight::regular);
    const std::optional<QString> detail = alert.detailText();
    const double titleHeight = TextFit::lineHeight(titleFont);
    // The extra 1 is the gap between the lines; without a detail the title alone is centred.
    const double blockHeight = titleHeight + (detail ? 1 + TextFit::lineHeight(detailFont) : 0);
    const double top = rect.center().y() - blockHeight / 2;
    out.title
        = TextFit::run(TextFit::oneLine(alert.title), titleFont, NotchTheme::textPrimary(), QPointF(left, top), width);
    if (detail)
        out.detail = TextFit::run(TextFit::oneLine(*detail), detailFont, NotchTheme::textSecondary(),
            QPointF(left, top + titleHeight + 1), width);
    return out;
}

void NotchDropBanner::paint(QPainter& painter, const QRectF& rect) const
{
    const Layout l = layout(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QPainterPath shape = RoundedShape::path(l.shape, l.cornerRadius);
    painter.fillPath(shape, NotchTheme::panelMaterial());
    painter.fillPath(shape, NotchTheme::panelTint());
    RoundedShape::strokeInnerBorder(painter, l.shape, l.cornerRadius, NotchTheme::panelStroke());
    // Set after the fills and border, so it cuts only what follows: icon, mark, text and arrow
    // stay within the capsule while it is small.
    painter.setClipPath(shape);
    l.icon.paint(painter, l.iconRect);
    if (l.warningMark) {
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.55f), 1.5));
        painter.setBrush(NotchTheme::warning());
        painter.drawEllipse(*l.warningMark);
    }
    if (l.textOpacity > 0) {
        // Fades title, detail and arrow together; the icon and mark are already drawn at full
        // strength, and restore() resets the opacity.
        painter.setOpacity(l.textOpacity);
        l.title.paint(painter);
        if (!l.detail.isEmpty())
            l.detail.paint(painter);
        if (l.arrow)
            Symbols::draw(painter, *l.arrow, u"arrow.up.forward", NotchTheme::textTertiary(), arrowPointSize);
    }
    painter.restore();
}

DropBannerView::DropBannerView(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // setAlert() returns early for an alert equal to the initial one, so the first tooltip has to
    // be set here.
    setToolTip(NotchDropBanner::help(m_banner.alert));
}

void DropBannerView::setAlert(const NotchAlert& alert)
{
    if (alert == m_banner.alert)
        return;
    m_banner.alert = alert;
    setToolTip(NotchDropBanner::help(alert));
    setAccessibleName(alert.title);
    update();
}

// Repaints without resizing the widget: sizeHint() reports the new size, while painting fits
// whatever rectangle the widget has.
void DropBannerView::setOpenness(double openness)
{
    if (openness == m_banner.openness)
        return;
    m_banner.openness = openness;
    update();
}

QSize DropBannerView::sizeHint() const { return NotchDropBanner::size(m_banner.openness).toSize(); }

// Uses the same radius as layout(), so the transparent corners outside the drawn capsule do not
// press the button.
bool DropBannerView::hitButton(const QPoint& pos) const
{
    return RoundedShape::contains(QRectF(rect()), std::min(width(), height()) / 2.0, pos);
}

void DropBannerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_banner.paint(painter, QRectF(rect()));
}

} // namespace bl
