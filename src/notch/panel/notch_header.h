#pragma once

#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"
#include "notch/panel/panel_controls.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace bl {

class MotionAnimation;

// The header row's choices and actions, apart from its widgets.
namespace NotchHeader {

    // The controls of whatever the body shows, left to right.
    enum class Control { browserBack, customAppGuide, alertsBack, cancel, add, done, addWidget, editToggle };

    // A widget counts as configured only when the committed layout holds it.
    bool isConfiguring(const NotchViewModel& view, const NotchLayoutModel& model);
    QList<Control> contextControls(const NotchViewModel& view, const NotchLayoutModel& model);

    CapsuleStyle style(Control control, bool isEditing);
    // Tooltips; empty where a control has none.
    QString help(Control control, const NotchViewModel& view, const NotchLayoutModel& model);
    QString refreshHelp(bool isRefreshing);
    QString bellHelp(qint64 unreadAlertCount);

    // Flips edit mode; pins an unpinned panel on entering it and unpins a pinned one on leaving it.
    void toggleEditing(NotchViewModel& view, NotchLayoutModel& model);
    // Whether the two widgets' tiles show the same figures: the same query of the same data.
    bool asksForSameFigures(const NotchWidget& a, const NotchWidget& b);
    // A new widget is removed and the browser comes back; an existing one gets its snapshot back,
    // and its figures with a fetch when the edits changed what it shows.
    void cancelConfiguring(NotchViewModel& view, NotchLayoutModel& model);
    void discardNewWidget(NotchViewModel& view);
    // Keeps the widget as the layout holds it now.
    void endConfiguring(NotchViewModel& view);
    void endBrowsing(NotchViewModel& view);
    void endAlerts(NotchViewModel& view);
    // Opens "<site>/docs" through the tiles' link callback; nothing when that is no URL.
    void openCustomAppGuide(NotchViewModel& view);

} // namespace NotchHeader

// The expanded panel's top row: mark and name, refresh, bell and settings, a gap as wide as the
// notch, the body's controls and the close button. It reads the two models and acts through their
// operations and the view model's callbacks.
class NotchHeaderView : public QWidget {
    Q_OBJECT

public:
    NotchHeaderView(NotchViewModel* view, NotchLayoutModel* model, QWidget* parent = nullptr);

    // Times the refresh button was pressed; the arrow turns once per press.
    double turns() const { return m_turns; }
    MotionAnimation* refreshTurn() const { return m_turn; }
    // Brings newly shown context controls in: a scale from 0.92 with a fade.
    MotionAnimation* controlsEntrance() const { return m_entrance; }

    HeaderIconButton* refreshButton() const { return m_refresh; }
    HeaderIconButton* bellButton() const { return m_bell; }
    HeaderIconButton* settingsButton() const { return m_settings; }
    HeaderIconButton* closeButton() const { return m_close; }
    QWidget* notchGap() const { return m_gap; }
    // The context control shown for `control`, or none.
    CapsuleButton* contextButton(NotchHeader::Control control) const;
    UnreadBadge badge() const { return m_badge; }
    // The form the badge is leaving (a dot on its way to a number, say); none once it is gone.
    UnreadBadge leavingBadge() const { return m_leavingBadge; }
    // Scales a new form in from nothing while the old one scales out to nothing, both fading.
    MotionAnimation* badgeAnimation() const { return m_badgeAnimation; }
    // How far the new form has come in, 0…1 (beyond 1 while the spring overshoots).
    double badgeProgress() const { return m_badgeProgress; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void rebuildContextControls();
    CapsuleButton* makeContextButton(NotchHeader::Control control, bool editing);
    void placeBadge();
    void setBadge(UnreadBadge badge);
    void pressRefresh();

    QPointer<NotchViewModel> m_view;
    QPointer<NotchLayoutModel> m_model;
    QHBoxLayout* m_row;
    HeaderIconButton* m_refresh;
    HeaderIconButton* m_bell;
    HeaderIconButton* m_settings;
    HeaderIconButton* m_close;
    QWidget* m_gap;
    QWidget* m_badgeOverlay;
    QLabel* m_title;
    QList<NotchHeader::Control> m_shownControls;
    QList<CapsuleButton*> m_contextButtons;
    QList<QPointer<CapsuleButton>> m_entering;
    UnreadBadge m_badge;
    UnreadBadge m_leavingBadge;
    double m_leavingFrom = 1; // how far the leaving form was in when it started to leave
    double m_badgeProgress = 1;
    double m_turns = 0;
    MotionAnimation* m_turn;
    MotionAnimation* m_entrance;
    MotionAnimation* m_badgeAnimation;
};

} // namespace bl
