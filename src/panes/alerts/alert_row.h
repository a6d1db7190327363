#pragma once

#include "core/records/alert.h"
#include "tiles/connector_icon.h"
#include "tiles/text_run.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace bl {

class Clock;
class PlainSymbolButton;

// One alert in the alert centre's list: the unread dot, the app icon with a warning mark, the
// title, the detail line and the relative time, which gives way to three actions while the pointer
// is over the row (mark as read, for an unread alert; stop telling me this; open, for a safe link).
// Keeps no state: the alert centre owns the hovered alert and every action.
class AlertRow : public QAbstractButton {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(bool)> onHover;
        std::function<void()> onOpen;
        std::function<void()> onToggleRead;
        std::function<void()> onMute;
    };

    // Where everything sits in a row of `width`; the time is measured from `now`.
    struct Layout {
        double height = 0;
        QRectF dot;
        bool dotFilled = false;
        ConnectorIcon icon;
        QRectF iconRect;
        std::optional<QRectF> warningMark;
        TextRun title;
        QList<TextRun> detail; // at most two lines
        TextRun time; // empty while hovered or when the time does not parse
        QRectF actions; // the action group, while hovered
    };

    // One action of the hover group or the context menu.
    struct Action {
        QString symbol;
        QString toolTip;
        QString menuTitle;
        enum class Kind { toggleRead, mute, open } kind;
    };

    static constexpr double actionSide = 20;
    static constexpr double actionSpacing = 2;

    AlertRow(NotchAlert alert, bool isHovered, Callbacks callbacks, const Clock& clock, QWidget* parent = nullptr);

    const NotchAlert& alert() const { return m_alert; }
    void setAlert(NotchAlert alert);
    bool isHovered() const { return m_isHovered; }
    void setHovered(bool hovered);
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    static QList<Action> actions(const NotchAlert& alert);
    static Layout layout(const NotchAlert& alert, bool isHovered, double width, const QDateTime& now);

    // The action buttons shown while hovered, in order.
    QList<PlainSymbolButton*> actionButtons() const { return m_buttons; }
    // The context menu, built for the alert as it is now; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuildButtons();
    void placeButtons();
    void run(Action::Kind kind) const;

    NotchAlert m_alert;
    bool m_isHovered;
    Callbacks m_callbacks;
    const Clock& m_clock;
    QList<PlainSymbolButton*> m_buttons;
};

} // namespace bl
