/*
 * Draws one alert as a clickable row and turns pointer input into the callbacks its owner
 * supplied. One static layout function computes the geometry from the alert, the hover flag, a
 * width and the current time; sizing, painting and button placement all go through it, so they
 * have to pass it matching inputs. The action list is likewise derived from the alert and feeds
 * both the hover buttons and the context menu. Clicks, buttons and menu entries end in run(),
 * which picks the callback. Hover makes a round trip: enter and leave events are reported outward,
 * and the row changes its look when setHovered() is called.
 */
#include "panes/alerts/alert_row.h"

#include "base/clock.h"
#include "panes/alerts/relative_time.h"
#include "panes/common/plain_buttons.h"
#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/theme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    constexpr double verticalPadding = 2;
    constexpr double spacing = 9;
    constexpr double dotSide = 5;
    constexpr double dotTop = 5;
    constexpr double iconSide = 18;
    constexpr double markSide = 6;
    // Pushes the warning mark past the icon's bottom right corner: the icon spans x 14 to 32, so
    // the mark spans 28 to 34.
    constexpr double markOffset = 2;
    constexpr double spacerMin = 8;
    constexpr double textSpacing = 2;
    constexpr int detailMaxLines = 2;

    QFont titleFont(bool read) { return Fonts::system(12, read ? FontWeight::regular : FontWeight::semibold); }
    QFont detailFont() { return Fonts::system(11); }
    QFont timeFont() { return Fonts::system(10.5); }

    // Word-wrapped lines of `text` in `width`, at most `maxLines`, the last one cut with "…" when
    // text is left over.
    QList<TextRun> wrapped(
        const QString& text, const QFont& font, const QColor& colour, QPointF topLeft, double width, int maxLines)
    {
        QList<TextRun> out;
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = topLeft.y();
        // The step comes from TextFit, not from the QTextLine, because layout() multiplies this
        // same line height by the number of lines to get the column height.
        const double lineHeight = TextFit::lineHeight(font);
        for (int k = 0; k < maxLines; ++k) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            QString part = text.mid(line.textStart(), line.textLength());
            // With two lines allowed and 40 characters fitting on each, a 100-character text ends
            // its second line at 80. As 80 is below 100, that line is given everything from 40 on,
            // too long for the width, so that TextFit cuts it.
            const bool last = k == maxLines - 1 && line.textStart() + line.textLength() < text.size();
            if (last)
                part = text.mid(line.textStart());
            // Drops the space left at a wrap point.
            part = part.trimmed();
            TextRun run = TextFit::run(part, font, colour, QPointF(topLeft.x(), y), width);
            out.append(run);
            y += lineHeight;
        }
        layout.endLayout();
        return out;
    }
} // namespace

// The clock is held by reference and read at each layout, so it must outlive the row.
AlertRow::AlertRow(NotchAlert alert, bool isHovered, Callbacks callbacks, const Clock& clock, QWidget* parent)
    : QAbstractButton(parent)
    , m_alert(std::move(alert))
    , m_isHovered(isHovered)
    , m_callbacks(std::move(callbacks))
    , m_clock(clock)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(m_alert.title);
    // A click on the row outside its buttons does the same as the open action, whether or not the
    // alert has a link.
    connect(this, &QAbstractButton::clicked, this, [this] { run(Action::Kind::open); });
    rebuildButtons();
}

// An equal alert returns early and keeps the existing buttons. A changed one can gain or lose
// actions and need another height, hence the rebuilt buttons and the geometry update.
void AlertRow::setAlert(NotchAlert alert)
{
    if (alert == m_alert)
        return;
    m_alert = std::move(alert);
    setAccessibleName(m_alert.title);
    rebuildButtons();
    updateGeometry();
    update();
}

// Buttons are shown or hidden here, not created, so a hover change costs no rebuild. The repaint
// is needed because the time and the text width depend on the flag too.
void AlertRow::setHovered(bool hovered)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    for (PlainSymbolButton* button : std::as_const(m_buttons))
        button->setVisible(m_isHovered);
    placeButtons();
    update();
}

QList<AlertRow::Action> AlertRow::actions(const NotchAlert& alert)
{
    QList<Action> out;
    // Nothing can mark an alert unread again (the server keeps only read marks), so a read alert
    // offers no read action at all rather than one that would do nothing.
    if (!alert.read)
        out.append({ u"envelope.open"_sym, u"Mark as read"_s, u"Mark as Read"_s, Action::Kind::toggleRead });
    out.append({ u"bell.slash"_sym, u"Stop telling me this"_s, u"Stop Telling Me This"_s, Action::Kind::mute });
    // Without a link just the button and the menu entry are left out.
    if (alert.linkURL())
        out.append(
            { u"arrow.up.forward.square"_sym, u"Open in your browser"_s, u"Open in Browser"_s, Action::Kind::open });
    return out;
}

AlertRow::Layout AlertRow::layout(const NotchAlert& alert, bool isHovered, double width, const QDateTime& now)
{
    Layout out;
    const double top = verticalPadding;
    out.dot = QRectF(0, top + dotTop, dotSide, dotSide);
    out.dotFilled = !alert.read;
    out.iconRect = QRectF(dotSide + spacing, top, iconSide, iconSide);
    out.icon.app = AppCatalog::app(alert.provider);
    out.icon.size = iconSide;
    if (alert.severity == AlertSeverity::warning) {
        out.warningMark = QRectF(out.iconRect.right() - markSide + markOffset,
            out.iconRect.bottom() - markSide + markOffset, markSide, markSide);
    }

    // The trailing area first: the text column takes what is left.
    double trailingWidth = 0;
    double trailingHeight = 0;
    if (isHovered) {
        const auto count = double(actions(alert).size());
        // Two actions take 2 * 20 + 2 = 42, three take 3 * 20 + 2 * 2 = 64.
        trailingWidth = count * actionSide + std::max(0.0, count - 1) * actionSpacing;
        trailingHeight = actionSide;
        out.actions = QRectF(width - trailingWidth, top, trailingWidth, actionSide);
    } else if (const std::optional<QDateTime> date = alert.occurredDate()) {
        const QString text = narrowRelativeTime(*date, now);
        // Rounded up so that the run is given no less room than the text measured.
        trailingWidth = std::ceil(TextFit::width(text, timeFont()));
        out.time = TextFit::run(
            text, timeFont(), NotchTheme::textTertiary(), QPointF(width - trailingWidth, top + 1), trailingWidth);
        trailingHeight = 1 + TextFit::lineHeight(timeFont());
    }

    const double textLeft = out.iconRect.right() + spacing;
    // In a hovered row 320 wide with three actions the text gets 320 - 41 - 8 - 64 = 207. The
    // floor of zero keeps a very narrow row from producing a negative width.
    const double textWidth = std::max(0.0, width - textLeft - spacerMin - trailingWidth);
    out.title = TextFit::run(TextFit::oneLine(alert.title), titleFont(alert.read), NotchTheme::textPrimary(),
        QPointF(textLeft, top), textWidth);
    double columnHeight = TextFit::lineHeight(titleFont(alert.read));
    if (const std::optional<QString> detail = alert.detailText()) {
        const double detailTop = top + columnHeight + textSpacing;
        out.detail = wrapped(*detail, detailFont(), NotchTheme::textSecondary(), QPointF(textLeft, detailTop),
            textWidth, detailMaxLines);
        columnHeight += textSpacing + double(out.detail.size()) * TextFit::lineHeight(detailFont());
    }
    // The tallest part decides. A hovered row is at least 20 + 2 * 2 = 24 high because of its
    // buttons, even when the title alone is shorter.
    const double content = std::max({ dotTop + dotSide, iconSide, columnHeight, trailingHeight });
    out.height = std::ceil(content + 2 * verticalPadding);
    return out;
}

QMenu* AlertRow::makeContextMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    for (const Action& action : actions(m_alert)) {
        const Action::Kind kind = action.kind;
        // The menu may have a parent other than this row and outlive it, so the entry checks that
        // the row still exists before running.
        QPointer<const AlertRow> self(this);
        menu->addAction(action.menuTitle, menu, [self, kind] {
            if (self)
                self->run(kind);
        });
    }
    return menu;
}

// The height is already rounded up in layout(), so the conversion to int cuts nothing off.
int AlertRow::heightForWidth(int width) const { return int(layout(m_alert, m_isHovered, width, m_clock.now()).height); }

QSize AlertRow::sizeHint() const { return { 320, heightForWidth(320) }; }

void AlertRow::paintEvent(QPaintEvent*)
{
    const Layout l = layout(m_alert, m_isHovered, width(), m_clock.now());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (l.dotFilled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(NotchTheme::accent());
        painter.drawEllipse(l.dot);
    }
    l.icon.paint(painter, l.iconRect);
    if (l.warningMark) {
        painter.setBrush(NotchTheme::warning());
        painter.setPen(QPen(QColor(0, 0, 0, 128), 1));
        // The 1-wide pen is centred on the outline; the inset of half its width keeps the stroke
        // inside the mark's rectangle.
        painter.drawEllipse(l.warningMark->adjusted(0.5, 0.5, -0.5, -0.5));
    }
    l.title.paint(painter);
    for (const TextRun& line : l.detail)
        line.paint(painter);
    if (!l.time.isEmpty())
        l.time.paint(painter);
}

void AlertRow::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeButtons();
}

// Only reports the pointer; m_isHovered stays as it is until the owner calls setHovered().
void AlertRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (m_callbacks.onHover)
        m_callbacks.onHover(true);
}

void AlertRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (m_callbacks.onHover)
        m_callbacks.onHover(false);
}

void AlertRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    // popup() returns at once, so the menu has to delete itself on closing; otherwise each one
    // opened would stay until the row is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void AlertRow::rebuildButtons()
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (const Action& action : actions(m_alert)) {
        auto* button = new PlainSymbolButton(
            action.symbol, 10.5, NotchTheme::textSecondary(), QSize(int(actionSide), int(actionSide)), this);
        button->setToolTip(action.toolTip);
        button->setAccessibleName(action.toolTip);
        const Action::Kind kind = action.kind;
        connect(button, &QAbstractButton::clicked, this, [this, kind] { run(kind); });
        // A child added to a widget already on screen stays hidden until shown, so buttons rebuilt
        // during a hover need this call to appear.
        button->setVisible(m_isHovered);
        m_buttons.append(button);
    }
    placeButtons();
}

void AlertRow::placeButtons()
{
    // Asks for the hovered layout whatever the current state, since the action rectangle is empty
    // otherwise; hidden buttons are thus already in place when shown. At width 320 three buttons
    // land at x 256, 278 and 300.
    const QRectF group = layout(m_alert, true, width(), m_clock.now()).actions;
    double x = group.left();
    for (PlainSymbolButton* button : std::as_const(m_buttons)) {
        button->move(int(std::round(x)), int(std::round(group.top())));
        x += actionSide + actionSpacing;
    }
}

// A callback that was not set makes the action do nothing.
void AlertRow::run(Action::Kind kind) const
{
    const std::function<void()>* callback = nullptr;
    switch (kind) {
    case Action::Kind::toggleRead:
        callback = &m_callbacks.onToggleRead;
        break;
    case Action::Kind::mute:
        callback = &m_callbacks.onMute;
        break;
    case Action::Kind::open:
        callback = &m_callbacks.onOpen;
        break;
    }
    // A copy: the call may hand this row new callbacks while it runs.
    if (callback && *callback) {
        const std::function<void()> call = *callback;
        call();
    }
}

} // namespace bl
