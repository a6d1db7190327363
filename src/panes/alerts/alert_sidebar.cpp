/*
 * Paints the two kinds of button in the sidebar by hand: a row with icon, title and unread count,
 * and the footer beneath. The row's setters only store a value and ask for a repaint; paintEvent
 * then works out the whole layout again from the stored state and the constants below. Heights
 * come from sizeHint under a fixed vertical policy, and painting centres everything on the middle
 * of whatever height results.
 */
#include "panes/alerts/alert_sidebar.h"

#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/connector_icon.h"
#include "tiles/text_run.h"
#include "tiles/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    constexpr double rowInsetH = 9;
    constexpr double rowInsetV = 5;
    constexpr double iconFrame = 17;
    constexpr double rowSpacing = 8;
    constexpr double paneRadius = 12;

    QFont titleFont() { return Fonts::system(11.5); }
    QFont countFont() { return Fonts::system(10.5, FontWeight::semibold); }
} // namespace

AlertSidebarRow::AlertSidebarRow(std::optional<QString> symbol, std::optional<MetricApp> app, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_app(std::move(app))
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AlertSidebarRow::setTitle(const QString& title)
{
    setText(title);
    setAccessibleName(title);
    update();
}

void AlertSidebarRow::setCount(qint64 count)
{
    if (count == m_count)
        return;
    m_count = count;
    update();
}

void AlertSidebarRow::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

// The tallest of title, count and the 16 high app icon sets the height, with 5 added above and
// below: if both line heights are under 16, the row is 26 high. Rounding up keeps a fractional
// line height from being cut.
QSize AlertSidebarRow::sizeHint() const
{
    const double content = std::max({ TextFit::lineHeight(titleFont()), 16.0, TextFit::lineHeight(countFont()) });
    return { 160, int(std::ceil(content + 2 * rowInsetV)) };
}

void AlertSidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (m_highlighted) {
        QPainterPath path;
        path.addRoundedRect(bounds, 7, 7);
        painter.fillPath(path, QColor(255, 255, 255, 31));
    }
    const QColor colour = m_highlighted ? NotchTheme::textPrimary() : NotchTheme::textSecondary();
    const double mid = bounds.height() / 2;
    double x = rowInsetH;
    const QRectF iconRect(x, mid - iconFrame / 2, iconFrame, iconFrame);
    // A symbol wins over an app if both are set. With neither, the frame stays blank and the title
    // still starts at 9 + 17 + 8 = 34, so titles line up across rows.
    if (m_symbol) {
        Symbols::draw(painter, iconRect, *m_symbol, colour, 12);
    } else if (m_app) {
        ConnectorIcon icon;
        icon.app = *m_app;
        icon.size = 16;
        icon.paint(painter, iconRect);
    }
    x += iconFrame + rowSpacing;

    double countWidth = 0;
    if (m_count > 0) {
        const QString count = countText();
        countWidth = std::ceil(TextFit::width(count, countFont()));
        const double lh = TextFit::lineHeight(countFont());
        TextFit::run(count, countFont(), NotchTheme::accent(),
            QPointF(bounds.width() - rowInsetH - countWidth, mid - lh / 2), countWidth)
            .paint(painter);
    }
    // The title gets what is left up to the right inset, less the count and a gap of 4. At width
    // 160 that is 160 - 9 - 34 = 117 without a count and 101 beside a count 12 wide. A very narrow
    // row makes it negative, hence the floor at 0 below.
    const double titleWidth = bounds.width() - rowInsetH - x - (countWidth > 0 ? countWidth + 4 : 0);
    const double lh = TextFit::lineHeight(titleFont());
    TextFit::run(TextFit::oneLine(text()), titleFont(), colour, QPointF(x, mid - lh / 2), std::max(0.0, titleWidth))
        .paint(painter);
}

AlertSidebarFooter::AlertSidebarFooter(QWidget* parent)
    : QAbstractButton(parent)
{
    setText(u"Notification Settings…"_s);
    setAccessibleName(text());
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AlertSidebarFooter::sizeHint() const
{
    return { 176, int(std::ceil(8 + std::max(TextFit::lineHeight(Fonts::system(11)), Symbols::boxSize(10)) + 8)) };
}

void AlertSidebarFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The band sits in the pane's bottom-leading corner, which is rounded.
    QPainterPath band;
    // The shape starts 12 above the widget and runs 12 past its right edge, which pushes three of
    // its rounded corners out of view and leaves the bottom-left curve to clip the band.
    band.addRoundedRect(QRectF(0, -paneRadius, width() + paneRadius, height() + paneRadius), paneRadius, paneRadius);
    painter.setClipPath(band);
    painter.fillRect(rect(), QColor(0, 0, 0, 46));
    const double mid = height() / 2.0;
    const double box = Symbols::boxSize(10);
    QColor colour = NotchTheme::textSecondary();
    if (isDown())
        colour.setAlphaF(colour.alphaF() * 0.6f);
    Symbols::draw(painter, QRectF(14, mid - box / 2, box, box), u"slider.horizontal.3"_sym, colour, 10);
    const double lh = TextFit::lineHeight(Fonts::system(11));
    TextFit::run(text(), Fonts::system(11), colour, QPointF(14 + box + 6, mid - lh / 2), width() - 14 - box - 6 - 14)
        .paint(painter);
}

} // namespace bl
