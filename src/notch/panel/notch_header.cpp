/*
 * Builds and drives the header row of the notch panel: logo, title and icon buttons on the left, a
 * gap for the notch, then capsule buttons that change with the panel's state, and a close button.
 * Free functions derive from the view and layout models which capsules show, how they look and
 * what a click does, while the widget holds the buttons and their animations. A click changes the
 * models or sends a request; the models' signals lead back to sync(), which brings the row in line
 * with them. Shown controls and their buttons are two lists that must match index for index.
 */
#include "notch/panel/notch_header.h"

#include "notch/canvas/painter_widget.h"
#include "notch/panel/notch_content_sizes.h"
#include "platform/motion.h"
#include "platform/symbols.h"
#include "tiles/marks.h"
#include "tiles/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace bl {

namespace NotchHeader {

    namespace {
        QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
        // Changes a copy of the theme's accent, so the theme's own colour keeps its opacity.
        QColor accent(double opacity)
        {
            QColor c = NotchTheme::accent();
            c.setAlphaF(float(opacity));
            return c;
        }

        // The quiet look. The alerts' Back button starts from it and overrides paddings, height,
        // fill and border, so a change here reaches that button in the other fields only.
        CapsuleStyle secondary(QString symbol, QString text)
        {
            CapsuleStyle s;
            s.symbol = std::move(symbol);
            s.text = std::move(text);
            s.symbolSize = 10;
            s.spacing = 4;
            s.leading = 8;
            s.trailing = 14;
            s.foreground = NotchTheme::textSecondary();
            s.fill = white(0.10);
            s.border = white(0.10);
            return s;
        }

        // The accent-filled look for the button that completes a step. One padding serves both
        // ends; fields not set here keep the defaults of CapsuleStyle.
        CapsuleStyle primary(QString symbol, QString text, double padding)
        {
            CapsuleStyle s;
            s.symbol = std::move(symbol);
            s.text = std::move(text);
            s.symbolSize = 10.5;
            s.leading = s.trailing = padding;
            s.foreground = Qt::white;
            s.fill = accent(0.9);
            return s;
        }
    } // namespace

    // The lookup in the layout decides, not the id alone: an id for which no widget comes back
    // does not count as configuring, and the header falls through to the editing or plain
    // controls.
    bool isConfiguring(const NotchViewModel& view, const NotchLayoutModel& model)
    {
        return NotchContent::configuringWidget(view.configuringID(), model.layout()).has_value();
    }

    // The order of the tests is a precedence: signed out, browsing, alerts, configuring, editing,
    // plain. Browsing while the layout is being edited therefore gives Back and the guide, without
    // the edit toggle. The order inside each list is the order of the buttons from the row's
    // middle towards the close button.
    QList<Control> contextControls(const NotchViewModel& view, const NotchLayoutModel& model)
    {
        if (!view.inputs().isSignedIn)
            return {};
        if (view.isBrowsing())
            return { Control::browserBack, Control::customAppGuide };
        if (view.isShowingAlerts())
            return { Control::alertsBack };
        if (isConfiguring(view, model))
            return { Control::cancel, view.configuringIsNew() ? Control::add : Control::done };
        if (model.isEditing())
            return { Control::addWidget, Control::editToggle };
        return { Control::editToggle };
    }

    // Only the edit toggle looks at isEditing; the other controls have one look each. The result
    // is applied again on each sync, so it must depend on nothing but the arguments and the theme.
    CapsuleStyle style(Control control, bool isEditing)
    {
        switch (control) {
        case Control::browserBack:
            return secondary(u"chevron.left"_sym, u"Back"_s);
        case Control::customAppGuide: {
            CapsuleStyle s;
            s.symbol = u"hammer.fill"_sym;
            s.text = u"Build your own"_s;
            s.textWeight = FontWeight::semibold;
            s.leading = 10;
            s.trailing = 13;
            s.foreground = Qt::white;
            s.fill = NotchTheme::accent();
            return s;
        }
        case Control::alertsBack: {
            CapsuleStyle s = secondary(u"chevron.left"_sym, u"Back"_s);
            s.leading = s.trailing = 9;
            s.fixedHeight = 24;
            s.fill = white(0.07);
            s.border = Qt::transparent;
            s.rectangular = true;
            return s;
        }
        case Control::cancel:
            return secondary(u"chevron.left"_sym, u"Cancel"_s);
        case Control::add:
            return primary(u"plus"_sym, u"Add"_s, 12);
        case Control::done:
            return primary(u"checkmark"_sym, u"Done"_s, 10);
        case Control::addWidget: {
            CapsuleStyle s;
            s.symbol = u"plus"_sym;
            s.text = u"Add Widget"_s;
            s.symbolSize = 10.5;
            s.foreground = NotchTheme::textSecondary();
            s.fill = white(0.10);
            s.border = white(0.10);
            return s;
        }
        case Control::editToggle: {
            CapsuleStyle s;
            if (isEditing) {
                s.symbol = u"checkmark"_sym;
                s.symbolSize = 10.5;
                s.text = u"Done"_s;
                s.foreground = Qt::white;
                s.fill = accent(0.9);
            } else {
                s.widgetsMark = true;
                s.symbolSize = 11.5;
                s.text = u"Edit Widgets"_s;
                s.foreground = NotchTheme::textSecondary();
                s.fill = white(0.10);
                s.border = white(0.10);
            }
            return s;
        }
        }
        // Reached only by a value that no case names; the switch has no default, which lets the
        // compiler warn about an enumerator left out.
        return {};
    }

    // Depends on more than the control: Cancel reads whether the widget is new and the toggle
    // reads the editing state. A button that stays in the row thus needs its tool tip set anew,
    // which rebuildContextControls() does. An empty string means no tool tip.
    QString help(Control control, const NotchViewModel& view, const NotchLayoutModel& model)
    {
        switch (control) {
        case Control::browserBack:
            return u"Back to the notch"_s;
        case Control::customAppGuide:
            return u"Read how to build a custom app"_s;
        case Control::alertsBack:
            return {};
        case Control::cancel:
            return view.configuringIsNew() ? u"Do not add this widget"_s : u"Discard these changes"_s;
        case Control::add:
            return u"Add this widget to the notch"_s;
        case Control::done:
            return u"Finish configuring"_s;
        case Control::addWidget:
            return u"Browse widgets and add one"_s;
        case Control::editToggle:
            return model.isEditing() ? u"Finish editing"_s : u"Rearrange and resize widgets"_s;
        }
        return {};
    }

    QString refreshHelp(bool isRefreshing) { return isRefreshing ? u"Refreshing…"_s : u"Refresh now"_s; }

    // Counts below 1, negative ones included, give the plain title; 3 gives "3 unread". The number
    // is written out in full, without digit grouping.
    QString bellHelp(qint64 unreadAlertCount)
    {
        if (unreadAlertCount < 1)
            return u"Notifications"_s;
        return QString::number(unreadAlertCount) + u" unread"_s;
    }

    // Keeps the pin in step with editing. The request is a toggle, so it goes out only when the
    // pin does not already match the new state. Starting to edit (wasEditing false) while unpinned
    // (false) asks for a pin; starting while pinned asks for nothing. Stopping (true) while pinned
    // (true) asks to unpin; stopping while unpinned asks for nothing.
    void toggleEditing(NotchViewModel& view, NotchLayoutModel& model)
    {
        const bool wasEditing = model.isEditing();
        model.setIsEditing(!wasEditing);
        if (wasEditing == view.isPinned())
            emit view.togglePinRequested();
    }

    // Decides whether a cancelled edit needs a new fetch. Of the chart, only having one or none
    // counts: going from one chart kind to another is the same question, going to or from none is
    // a different one. A new field of NotchWidget that affects the query has to be added here, or
    // cancelling an edit of it would leave the edited figures on the tile.
    bool asksForSameFigures(const NotchWidget& a, const NotchWidget& b)
    {
        // What a tile's query is made of; names, looks and places are not.
        return a.kind == b.kind && a.appId == b.appId && a.integrationId == b.integrationId && a.metric == b.metric
            && a.customMetricId == b.customMetricId && a.granularity == b.granularity && a.range == b.range
            && (a.chart == ChartKind::none) == (b.chart == ChartKind::none) && a.params == b.params && a.link == b.link;
    }

    // The widget being configured is already in the layout, so cancelling has to undo something: a
    // new widget is removed and the browser comes back, an existing one is put back from its
    // snapshot and configuring ends.
    void cancelConfiguring(NotchViewModel& view, NotchLayoutModel& model)
    {
        if (view.configuringIsNew()) {
            // The id has to be read before discardNewWidget() clears it.
            if (const auto id = view.configuringID())
                model.removeWidget(*id);
            discardNewWidget(view);
            return;
        }
        if (const auto snapshot = view.configuringSnapshot()) {
            // Taken before the snapshot goes back in; read afterwards, it would be the snapshot
            // itself, the comparison would find no difference and the tile would not be refreshed.
            const std::optional<NotchWidget> edited = NotchContent::configuringWidget(snapshot->id, model.layout());
            model.replaceWidget(*snapshot);
            // The tile still shows what the edits fetched: its own figures come back with a fetch.
            if (edited && !asksForSameFigures(*edited, *snapshot))
                ask(view.requests().refreshWidget, snapshot->id);
        }
        endConfiguring(view);
    }

    // Clears the configuring state and returns to browsing. It does not touch the layout, so the
    // caller removes the widget first, as cancelConfiguring() does. Unlike endConfiguring() it
    // emits no request, since the panel stays in the add flow.
    void discardNewWidget(NotchViewModel& view)
    {
        view.setConfiguringID(std::nullopt);
        view.setConfiguringSnapshot(std::nullopt);
        view.setConfiguringIsNew(false);
        view.setIsBrowsing(true);
    }

    // Shared by Add, Done and the cancelling of an existing widget. The state is cleared before
    // the signal goes out, so that receivers called directly find configuring already over.
    void endConfiguring(NotchViewModel& view)
    {
        view.setConfiguringID(std::nullopt);
        view.setConfiguringSnapshot(std::nullopt);
        view.setConfiguringIsNew(false);
        emit view.endConfiguringRequested();
    }

    // The flag drops before the request is emitted, so a receiver called directly no longer sees
    // the view as browsing. endAlerts() keeps the same order.
    void endBrowsing(NotchViewModel& view)
    {
        view.setIsBrowsing(false);
        emit view.endBrowsingRequested();
    }

    void endAlerts(NotchViewModel& view)
    {
        view.setIsShowingAlerts(false);
        emit view.endAlertsRequested();
    }

    void openCustomAppGuide(NotchViewModel& view)
    {
        // The path is appended to the site's address as text and the result parsed strictly. With
        // no site address the text is just "/docs", which has no scheme, counts as relative and is
        // dropped below.
        const QUrl url(view.inputs().siteURL.toString() + u"/docs"_s, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            return;
        ask(view.requests().openWidget, url);
    }

} // namespace NotchHeader

namespace {

    HeaderIconButton* iconButton(const QString& symbol, QWidget* parent)
    {
        auto* button = new HeaderIconButton(symbol, parent);
        button->setAccessibleName(symbol);
        return button;
    }

} // namespace

NotchHeaderView::NotchHeaderView(NotchViewModel* view, NotchLayoutModel* model, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_model(model)
    , m_row(new QHBoxLayout(this))
    , m_refresh(iconButton(u"arrow.clockwise"_sym, this))
    , m_bell(iconButton(u"bell"_sym, this))
    , m_settings(iconButton(u"gearshape"_sym, this))
    , m_close(iconButton(u"xmark"_sym, this))
    , m_gap(new QWidget(this))
    , m_badgeOverlay(new PainterWidget({}, this))
    , m_title(new QLabel(u"Bright Ledger"_s, this))
    , m_turn(new MotionAnimation(Motion::easeInOut(0.7), this))
    , m_entrance(new MotionAnimation(Motion::spring(0.26, 0.85), this))
    , m_badgeAnimation(new MotionAnimation(Motion::spring(0.2, 0.85), this))
{
    m_badgeAnimation->setStartValue(0.0);
    m_badgeAnimation->setEndValue(1.0);
    // The overlay paints both badges from this one progress: the new one grows with it while the
    // old one shrinks by the remainder.
    connect(m_badgeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_badgeProgress = value.toDouble();
        m_badgeOverlay->update();
    });
    // At the end the old badge is at zero presence; dropping it keeps it from being drawn again by
    // later repaints.
    connect(m_badgeAnimation, &QAbstractAnimation::finished, this, [this] {
        m_leavingBadge = {};
        m_badgeOverlay->update();
    });
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Entries are guarded pointers because a button may be deleted while the entrance still
        // runs. The edit toggle carries no TransitionEffect, so the cast gives null and it is
        // passed over.
        for (const QPointer<CapsuleButton>& button : std::as_const(m_entering))
            if (auto* effect = button ? qobject_cast<TransitionEffect*>(button->graphicsEffect()) : nullptr)
                effect->set(PanelTransition { 0.92 }, value.toDouble());
    });
    m_row->setContentsMargins(16, 8, 16, 0);
    m_row->setSpacing(7);
    auto* logo
        = new PainterWidget([](QPainter& p, const QRectF& r) { NotchLogo::paint(p, NotchLogo { 17 }.frame(r)); }, this);
    logo->setFixedSize(17, 17);
    logo->setAccessibleName(QString::fromUtf16(NotchLogo::accessibleName));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Fonts::system(12, FontWeight::medium));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, NotchTheme::textSecondary());
    m_title->setPalette(palette);
    m_settings->setToolTip(u"Settings"_s);
    m_close->setToolTip(u"Close"_s);
    m_gap->setFixedHeight(1);

    for (QWidget* item : { static_cast<QWidget*>(logo), static_cast<QWidget*>(m_title),
             static_cast<QWidget*>(m_refresh), static_cast<QWidget*>(m_bell), static_cast<QWidget*>(m_settings) })
        m_row->addWidget(item, 0, Qt::AlignVCenter);
    // The equal stretches on both sides share the spare width, so the gap keeps the same distance
    // to the left group as to the buttons on its right.
    m_row->addStretch(1);
    m_row->addWidget(m_gap, 0, Qt::AlignVCenter);
    m_row->addStretch(1);
    m_row->addWidget(m_close, 0, Qt::AlignVCenter);

    static_cast<PainterWidget*>(m_badgeOverlay)->setPaintFunction([this](QPainter& p, const QRectF&) {
        // The bell's rect is in header coordinates, the painter's in the overlay's, hence the
        // subtraction. QRect's right edge is x + width - 1, hence the added 1. A bell at x 100, 20
        // wide, gives 120; the overlay starts 12 before it at 88, so the corner lies at x 32.
        const QPointF corner = m_bell->geometry().topRight() + QPointF(1, 0) - m_badgeOverlay->pos();
        // Each form scales about its own centre from (or to) almost nothing, fading with it.
        const auto draw = [&](const UnreadBadge& badge, double presence) {
            // A spring may run past 1, which makes the leaving badge's presence negative; it is
            // then skipped.
            if (badge.form == UnreadBadge::Form::none || presence <= 0)
                return;
            const double scale = std::max(presence, 0.00001);
            const QPointF centre = badge.rect(corner).center();
            p.save();
            p.setOpacity(std::clamp(presence, 0.0, 1.0));
            p.translate(centre);
            p.scale(scale, scale);
            p.translate(-centre);
            badge.paint(p, corner);
            p.restore();
        };
        draw(m_leavingBadge, m_leavingFrom * (1 - m_badgeProgress));
        draw(m_badge, m_badgeProgress);
    });
    // The overlay lies over the bell and its surroundings, so clicks have to pass through it to
    // the buttons below.
    m_badgeOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(m_refresh, &QAbstractButton::clicked, this, &NotchHeaderView::pressRefresh);
    connect(m_bell, &QAbstractButton::clicked, this, [this] {
        if (m_view)
            emit m_view->openAlertsRequested();
    });
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (m_view)
            ask(m_view->requests().openSettings);
    });
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_view)
            emit m_view->closeRequested();
    });
    connect(m_turn, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { m_refresh->setRotation(value.toDouble()); });

    // The list holds a single member pointer type, so only signals of NotchViewModel with the same
    // signature can join it. Whatever contextControls(), help() or sync() starts to read needs its
    // change signal here or below, or the header shows stale state.
    for (auto signal :
        { &NotchViewModel::inputsChanged, &NotchViewModel::tileDataChanged, &NotchViewModel::isShowingAlertsChanged,
            &NotchViewModel::isBrowsingChanged, &NotchViewModel::configuringIDChanged,
            &NotchViewModel::configuringIsNewChanged, &NotchViewModel::geometryChanged })
        connect(view, signal, this, &NotchHeaderView::sync);
    connect(model, &NotchLayoutModel::isEditingChanged, this, &NotchHeaderView::sync);
    connect(model, &NotchLayoutModel::layoutChanged, this, &NotchHeaderView::sync);
    // Runs last, since it uses the finished row, the badge's paint function and the animations.
    sync();
}

// Null when the control is not shown now. The pointer holds only until the controls change, as a
// button that drops out is deleted.
CapsuleButton* NotchHeaderView::contextButton(NotchHeader::Control control) const
{
    const qsizetype i = m_shownControls.indexOf(control);
    return i < 0 ? nullptr : m_contextButtons.at(i);
}

// Presses during a refresh are ignored, whatever way they arrive.
void NotchHeaderView::pressRefresh()
{
    if (!m_view || m_view->tileData().isRefreshing)
        return;
    m_turns += 1;
    m_turn->stop();
    // The turn starts at the angle the icon has now and ends at a running count of whole turns, so
    // the icon never winds back. If the icon stands at 200 when m_turns goes from 1 to 2, it turns
    // on to 720, a further 520 degrees.
    m_turn->setStartValue(m_refresh->rotation());
    m_turn->setEndValue(m_turns * 360);
    m_turn->start();
    ask(m_view->requests().refresh);
}

// Reads the whole state each time instead of what changed, so it can be connected to each signal
// and run repeatedly. Signed out, the three icon buttons hide and contextControls() is empty,
// which leaves logo, title and close button.
void NotchHeaderView::sync()
{
    if (!m_view || !m_model)
        return;
    const NotchViewModel& view = *m_view;
    const bool signedIn = view.inputs().isSignedIn;
    m_refresh->setVisible(signedIn);
    m_bell->setVisible(signedIn);
    m_settings->setVisible(signedIn);
    m_refresh->setEnabled(!view.tileData().isRefreshing);
    m_refresh->setToolTip(NotchHeader::refreshHelp(view.tileData().isRefreshing));
    m_bell->setActive(view.isShowingAlerts());
    m_bell->setTint(view.isShowingAlerts() ? NotchTheme::accent() : NotchTheme::textSecondary());
    m_bell->setToolTip(NotchHeader::bellHelp(view.inputs().unreadAlertCount));
    // Signed out, the badge is emptied whatever the unread count still says.
    setBadge(signedIn ? UnreadBadge::forCount(view.inputs().unreadAlertCount) : UnreadBadge {});
    const NotchGeometry& g = view.geometry();
    // Keeps the row's contents clear of the physical notch; on a screen without one the gap closes
    // to nothing.
    m_gap->setFixedWidth(g.hasNotch ? qRound(g.notchRect.width()) : 0);
    setFixedHeight(qRound(NotchContent::headerHeight(g)));
    rebuildContextControls();
}

void NotchHeaderView::setBadge(UnreadBadge badge)
{
    if (badge == m_badge)
        return;
    if (badge.form == m_badge.form) {
        m_badge = std::move(badge); // another number: the capsule stays
        m_badgeOverlay->update();
        return;
    }
    // The form changes (nothing, dot, number): the old one leaves from where it stands now.
    m_leavingFrom = std::clamp(m_badgeProgress, 0.0, 1.0);
    m_leavingBadge = std::exchange(m_badge, std::move(badge));
    m_badgeProgress = 0;
    // Starting an animation that already runs has no effect, so it is stopped first to begin again
    // from 0.
    m_badgeAnimation->stop();
    m_badgeAnimation->start();
    m_badgeOverlay->update();
}

// Works in two steps: when the set or order of controls changed, the buttons are rebuilt around
// those that can stay; then style and tool tip are set on all of them, changed or not, because
// these can change while the controls stay the same.
void NotchHeaderView::rebuildContextControls()
{
    const QList<NotchHeader::Control> controls = NotchHeader::contextControls(*m_view, *m_model);
    const bool editing = m_model->isEditing();
    if (controls != m_shownControls) {
        // A control shown before and after keeps its button; the others go, and new ones come in.
        // A kept button still on its way in (the controls changed twice in a row) comes in with
        // the new ones; left out, it would stay where the entrance stopped, unseen.
        QList<CapsuleButton*> buttons;
        const QList<QPointer<CapsuleButton>> wasEntering = std::exchange(m_entering, {});
        for (const NotchHeader::Control control : controls) {
            const qsizetype old = m_shownControls.indexOf(control);
            if (old >= 0) {
                buttons.append(m_contextButtons[old]);
                // m_entering is not emptied when the entrance ends, so being listed does not prove
                // that a button is still coming in; the running state does.
                if (wasEntering.contains(m_contextButtons[old]) && m_entrance->state() == QAbstractAnimation::Running)
                    m_entering.append(buttons.last());
                // Takes the kept button out of the old list, so that the deletion below reaches
                // only those that dropped out; deleting null does nothing.
                m_contextButtons[old] = nullptr;
                continue;
            }
            buttons.append(makeContextButton(control, editing));
            m_entering.append(buttons.last());
        }
        qDeleteAll(m_contextButtons);
        m_contextButtons = buttons;
        m_shownControls = controls;
        for (CapsuleButton* button : std::as_const(m_contextButtons))
            m_row->removeWidget(button);
        // Looked up after the removals, which shift it. The fixed items, stretches included, take
        // places 0 to 7 and the close button 8; while browsing, Back goes in at 8, the guide at 9,
        // and the close button ends at 10.
        int index = m_row->indexOf(m_close);
        for (CapsuleButton* button : std::as_const(m_contextButtons)) {
            m_row->insertWidget(index++, button, 0, Qt::AlignVCenter);
            // A child made after its parent was shown stays hidden until it is shown itself.
            button->show();
        }
        if (!m_entering.isEmpty()) {
            m_entrance->stop();
            m_entrance->start();
        }
    }
    for (qsizetype i = 0; i < m_shownControls.size(); ++i) {
        // The edit toggle eases into its new look.
        m_contextButtons[i]->setStyle(NotchHeader::style(m_shownControls[i], editing),
            m_shownControls[i] == NotchHeader::Control::editToggle ? std::optional(Motion::easeOut(0.14))
                                                                   : std::nullopt);
        m_contextButtons[i]->setToolTip(NotchHeader::help(m_shownControls[i], *m_view, *m_model));
    }
    // Comes after styling, as new buttons, texts and paddings can move the bell and new children
    // stack above the overlay.
    placeBadge();
}

// The click handler keeps the control, not the button's index, so it stays right when the row is
// rearranged.
CapsuleButton* NotchHeaderView::makeContextButton(NotchHeader::Control control, bool editing)
{
    auto* button = new CapsuleButton(NotchHeader::style(control, editing), this);
    connect(button, &QAbstractButton::clicked, this, [this, control] {
        if (!m_view || !m_model)
            return;
        using C = NotchHeader::Control;
        switch (control) {
        case C::browserBack:
            return NotchHeader::endBrowsing(*m_view);
        case C::customAppGuide:
            return NotchHeader::openCustomAppGuide(*m_view);
        case C::alertsBack:
            return NotchHeader::endAlerts(*m_view);
        case C::cancel:
            return NotchHeader::cancelConfiguring(*m_view, *m_model);
        // Add and Done do the same: the layout already holds the widget with its edits, so
        // accepting it just ends configuring.
        case C::add:
        case C::done:
            return NotchHeader::endConfiguring(*m_view);
        case C::addWidget: {
            ask(m_view->requests().addWidget);
            return;
        }
        case C::editToggle:
            return NotchHeader::toggleEditing(*m_view, *m_model);
        }
    });
    // Every control but the edit toggle comes in with a scale and a fade.
    if (control != NotchHeader::Control::editToggle) {
        auto* effect = new TransitionEffect(true, button);
        // Starts at zero presence and is carried on by m_entrance, so a new button must also join
        // m_entering or it would stay unseen.
        effect->set(PanelTransition { 0.92 }, 0);
        button->setGraphicsEffect(effect);
    }
    return button;
}

void NotchHeaderView::placeBadge()
{
    // Makes a pending layout pass happen now; otherwise the bell's geometry could still be the one
    // from before the change.
    m_row->activate();
    // The margin of 12 at the sides and 6 above and below gives a badge on the bell's corner room
    // to reach outside the button without being cut off.
    m_badgeOverlay->setGeometry(m_bell->geometry().adjusted(-12, -6, 12, 6));
    m_badgeOverlay->raise();
}

// The overlay is not part of the row's layout, so it has to be moved by hand whenever the header's
// size changes.
void NotchHeaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

} // namespace bl
