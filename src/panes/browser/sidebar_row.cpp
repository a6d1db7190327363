/*
 * Draws a sidebar row by hand, from left to right: highlight, icon, title, and the count at the
 * right edge. The title lives in the button's own text, and clicks come from the button base
 * class.
 */
#include "panes/browser/sidebar_row.h"

#include "panes/browser/pane_style.h"
#include "tiles/connector_icon.h"
#include "tiles/marks.h"
#include "tiles/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace bl {

SidebarRow::SidebarRow(std::optional<MetricApp> app, QString title, std::optional<qsizetype> count, QWidget* parent)
    : QAbstractButton(parent)
    , m_app(std::move(app))
    , m_count(count)
{
    setText(title);
    setFixedHeight(26);
    setCursor(Qt::PointingHandCursor);
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a row 176 wide this spans 7 to 169, which puts the icon at 16 to 33 and the text at 41 to
    // 160.
    const QRectF row = QRectF(rect()).adjusted(7, 0, -7, 0);
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(row, 7, 7);
        p.fillPath(shape, PaneStyle::white(0.12));
    }
    const QColor fg = selected ? NotchTheme::textPrimary() : NotchTheme::textSecondary();
    const QRectF iconBox(row.left() + 9, row.center().y() - 8.5, 17, 17);
    if (m_app) {
        ConnectorIcon icon;
        icon.app = *m_app;
        icon.size = 16;
        icon.paint(p, iconBox);
    } else {
        WidgetsMark { 13 }.paint(p, iconBox, fg);
    }
    QRectF textBox(iconBox.right() + 8, row.top(), row.right() - 9 - iconBox.right() - 8, row.height());
    // A missing count and a count of zero both draw nothing and leave the title the full width.
    if (m_count && *m_count > 0) {
        p.setFont(PaneStyle::font(10.5));
        p.setPen(NotchTheme::textTertiary());
        const QString count = QString::number(*m_count);
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignRight, count);
        // Measured while the count's font is still set; the title is then elided 4 short of the
        // number.
        textBox.setRight(textBox.right() - p.fontMetrics().horizontalAdvance(count) - 4);
    }
    p.setFont(PaneStyle::font(11.5));
    p.setPen(fg);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
        p.fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

} // namespace bl
