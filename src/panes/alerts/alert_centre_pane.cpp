/*
 * Builds the alert centre, a sidebar beside a header and a stack of body pages, and redraws it
 * from the alert centre's current state. The constructor builds the lasting widgets once; after
 * that a new snapshot, loading state or problem, and a change of selection, search text or managed
 * connection, all end in refresh(). body() decides which page shows, and refreshList() reuses
 * alert rows by id. Taps on rows start tasks on the alert centre and do not alter the rows
 * themselves; those change with the next refresh. Selection, search text and hover are held in
 * this pane.
 */
#include "panes/alerts/alert_centre_pane.h"

#include "coordinator/environment/app_environment.h"
#include "notch/panel/busy_indicator.h"
#include "notch/panel/panel_buttons.h"
#include "notch/panel/panel_controls.h"
#include "panes/alerts/alert_row.h"
#include "panes/alerts/alert_sidebar.h"
#include "panes/alerts/alert_type_list.h"
#include "panes/common/plain_buttons.h"
#include "platform/fonts.h"
#include "platform/symbols.h"
#include "platform/url_opener.h"
#include "tiles/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    constexpr double paneRadius = 12;
    constexpr int sidebarWidth = 176;

    QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

    // Starts from the widget's own palette so that its other roles are kept.
    void setColour(QWidget* widget, const QColor& colour)
    {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::Text, colour);
        widget->setPalette(palette);
    }

    QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr)
    {
        auto* label = new QLabel(text, parent);
        // Texts shown here can hold what the user typed or a connection's name. As plain text, a
        // search for "<b>" appears as those three characters and is not taken for markup.
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        setColour(label, colour);
        return label;
    }

    // A 1-point line filled with white at 8 %.
    QWidget* hairline(Qt::Orientation orientation, QWidget* parent)
    {
        auto* line = new QWidget(parent);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, white(0.08));
        line->setPalette(palette);
        if (orientation == Qt::Vertical)
            line->setFixedWidth(1);
        else
            line->setFixedHeight(1);
        return line;
    }

    // The bars are hidden but the content still scrolls. The viewport paints separately from the
    // scroll area, so the background is switched off on both to let the pane show through.
    QScrollArea* plainScroll(QWidget* parent)
    {
        auto* scroll = new QScrollArea(parent);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        return scroll;
    }

    // A page whose content sits in the middle of all the space offered.
    QWidget* centredPage(QWidget* content, QWidget* parent)
    {
        auto* page = new QWidget(parent);
        auto* column = new QVBoxLayout(page);
        column->addStretch(1);
        column->addWidget(content, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return page;
    }
} // namespace

AlertCentrePane::AlertCentrePane(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    row->addWidget(hairline(Qt::Vertical, this));
    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(hairline(Qt::Horizontal, main));
    column->addWidget(buildBody(), 1);
    row->addWidget(main, 1);

    connect(&m_env.alertCentre(), &AlertCentre::alertSnapshotChanged, this, &AlertCentrePane::refresh);
    connect(&m_env.alertCentre(), &AlertCentre::alertsLoadingChanged, this, &AlertCentrePane::refresh);
    connect(&m_env.alertCentre(), &AlertCentre::alertsProblemChanged, this, &AlertCentrePane::refresh);
    // Comes after the three builders, because it writes to widgets from each of them.
    refresh();
    applyFocus();
}

AlertCentrePane::~AlertCentrePane() = default;

// The focus is used once: it is cleared after reading so that a pane built later does not jump to
// the same connection. A focus without a connection leaves the selection as it is and is cleared
// too.
void AlertCentrePane::applyFocus()
{
    const std::optional<AlertFocus> focus = m_env.notch().alertsFocus();
    if (!focus)
        return;
    if (focus->integrationId) {
        m_selection = AlertSelection::connection(*focus->integrationId);
        refresh();
    }
    m_env.notch().setAlertsFocus(std::nullopt);
}

// The order of the tests is the order of precedence. Loading and a problem take over the page only
// while the snapshot holds no alerts: with 12 alerts on hand, a failed refresh leaves the list in
// place. Loading comes before the problem, so a retry shows the busy indicator even if the earlier
// problem is still set.
AlertCentrePane::Body AlertCentrePane::body() const
{
    const AlertSnapshot& snapshot = m_env.alertCentre().alertSnapshot();
    if (m_managing)
        return Body::typeList;
    if (m_env.alertCentre().alertsLoading() && snapshot.alerts.isEmpty())
        return Body::loading;
    if (m_env.alertCentre().alertsProblem() && snapshot.alerts.isEmpty())
        return Body::problem;
    if (!AlertCentreModel::filteredAlerts(snapshot, m_selection, m_query).isEmpty())
        return Body::list;
    return Body::empty;
}

// Goes through the layout because it has the order on screen, which the hash of rows lacks. The
// layout also holds captions, spacers and at times a button; a spacer has no widget, and the cast
// turns that null into null.
QList<AlertRow*> AlertCentrePane::alertRows() const
{
    QList<AlertRow*> out;
    for (int k = 0; k < m_list->count(); ++k)
        if (auto* row = qobject_cast<AlertRow*>(m_list->itemAt(k)->widget()))
            out.append(row);
    return out;
}

QStringList AlertCentrePane::dayCaptions() const
{
    QStringList out;
    for (const QLabel* caption : m_captions)
        out.append(caption->text());
    return out;
}

void AlertCentrePane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The fill goes first so that the border is drawn on top of it.
    painter.fillPath(RoundedShape::path(bounds, paneRadius), QColor::fromRgbF(0, 0, 0, 0.12f));
    RoundedShape::strokeInnerBorder(painter, bounds, paneRadius, white(0.07));
}

void AlertCentrePane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at every show, not just the first, so reopening the pane marks the alerts as seen and
    // refreshes them again. Hiding the pane cancels the task.
    m_appearance.start(
        [this](CancelToken token) { return appear(QPointer(this), std::move(token)); }, u"alert centre appearance"_s);
}

void AlertCentrePane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_appearance.cancel();
}

// Takes the pane as a QPointer because the pane may be destroyed while the task is still alive.
// The environment's address is copied out at the start, and nothing after that touches the pane.
QCoro::Task<void> AlertCentrePane::appear(QPointer<AlertCentrePane> self, CancelToken token)
{
    if (!self)
        co_return;
    AppEnvironment* env = &self->m_env;
    // From now on, alerts older than this are no longer news to announce.
    env->alerts().setLastSeen(env->clock().now());
    // A cancellation noticed here skips the refresh; the last-seen time has already been set.
    if (token.isCancelled())
        co_return;
    co_await env->alertCentre().refreshAlerts();
}

QWidget* AlertCentrePane::buildSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QScrollArea* scroll = plainScroll(sidebar);
    auto* content = new QWidget;
    m_sidebarList = new QVBoxLayout(content);
    m_sidebarList->setContentsMargins(0, 8, 0, 8);
    m_sidebarList->setSpacing(1);
    // refreshSidebar() inserts its rows by index from the top, so this stretch stays last and
    // keeps them pushed up.
    m_sidebarList->addStretch(1);
    scroll->setWidget(content);
    // Has to follow setWidget(), which turns the content's background filling on.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* footer = new AlertSidebarFooter(sidebar);
    connect(footer, &QAbstractButton::clicked, this,
        [this] { m_env.preferences().openSettings(SettingsPane::notifications); });
    m_settingsButton = footer;
    column->addWidget(footer);
    return sidebar;
}

QWidget* AlertCentrePane::buildHeader()
{
    auto* header = new QWidget(this);
    header->setFixedHeight(36);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);

    auto* glass = new QLabel(header);
    // Rounded up to whole pixels so the symbol is not cut off: a box of 13.2 would give 14.
    const int glassSide = int(std::ceil(Symbols::boxSize(11)));
    glass->setPixmap(Symbols::icon(u"magnifyingglass"_sym, NotchTheme::textTertiary(), glassSide).pixmap(glassSide));
    row->addWidget(glass);

    m_search = new QLineEdit(header);
    m_search->setFrame(false);
    m_search->setPlaceholderText(u"Search notifications…"_s);
    m_search->setFont(Fonts::system(12));
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, NotchTheme::textPrimary());
    palette.setColor(QPalette::PlaceholderText, NotchTheme::textTertiary());
    m_search->setPalette(palette);
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The text is stored as typed; the model functions trim it whenever they read it.
        m_query = text;
        refresh();
    });
    row->addWidget(m_search, 1);

    m_clear = new PlainSymbolButton(u"xmark.circle.fill"_sym, 11, NotchTheme::textTertiary(), QSize(16, 16), header);
    m_clear->setAccessibleName(u"Clear search"_s);
    // Clearing the field emits textChanged, which resets m_query and refreshes, so nothing more is
    // needed here.
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_search->clear(); });
    row->addWidget(m_clear);
    row->addSpacing(8);

    m_markAllRead = new PlainTextButton(
        u"Mark all read"_s, Fonts::system(11), NotchTheme::textSecondary(), NotchTheme::textTertiary(), header);
    connect(m_markAllRead, &QAbstractButton::clicked, this,
        [this] { spawn(m_env.alertCentre().markAllRead(m_selection.integrationId), u"mark all read"_s); });
    row->addWidget(m_markAllRead);

    m_gear = new PlainSymbolButton(u"gearshape"_sym, 11, NotchTheme::textSecondary(), QSize(16, 16), header);
    m_gear->setToolTip(u"Which notifications this connection sends"_s);
    m_gear->setAccessibleName(m_gear->toolTip());
    // refreshHeader() shows the gear only while one connection is selected, so the id is present
    // here. An absent id would mean closing the type list.
    connect(m_gear, &QAbstractButton::clicked, this, [this] { setManaging(m_selection.integrationId); });
    row->addWidget(m_gear);
    return header;
}

// Makes one page for each value of Body. The type list's page is an empty holder that
// refreshBody() fills on demand, and the list page gets its rows from refreshList(). The problem
// and empty texts start blank and are set just before their page is shown.
QWidget* AlertCentrePane::buildBody()
{
    m_body = new QStackedWidget(this);

    m_typeListPage = new QWidget(m_body);
    auto* typeListLayout = new QVBoxLayout(m_typeListPage);
    typeListLayout->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_typeListPage);

    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setSpacing(8);
    loadingColumn->addWidget(new BusyIndicator(NotchTheme::textSecondary(), loading), 0, Qt::AlignHCenter);
    loadingColumn->addWidget(
        plainLabel(u"Catching up…"_s, Fonts::system(11), NotchTheme::textSecondary(), loading), 0, Qt::AlignHCenter);
    m_loadingPage = centredPage(loading, m_body);
    m_body->addWidget(m_loadingPage);

    auto* problem = new QWidget;
    auto* problemColumn = new QVBoxLayout(problem);
    problemColumn->setSpacing(10);
    auto* problemLine = new QWidget(problem);
    auto* problemRow = new QHBoxLayout(problemLine);
    problemRow->setContentsMargins(0, 0, 0, 0);
    problemRow->setSpacing(5);
    auto* warning = new QLabel(problemLine);
    const int warningSide = int(std::ceil(Symbols::boxSize(11)));
    warning->setPixmap(
        Symbols::icon(u"exclamationmark.triangle"_sym, NotchTheme::textSecondary(), warningSide).pixmap(warningSide));
    m_problemText = plainLabel({}, Fonts::system(11), NotchTheme::textSecondary(), problemLine);
    problemRow->addWidget(warning, 0, Qt::AlignTop);
    problemRow->addWidget(m_problemText);
    problemColumn->addWidget(problemLine, 0, Qt::AlignHCenter);
    m_retry = new QPushButton(u"Retry"_s, problem);
    PanelButtons::apply(m_retry);
    connect(
        m_retry, &QPushButton::clicked, this, [this] { spawn(m_env.alertCentre().refreshAlerts(), u"alert retry"_s); });
    problemColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_problemPage = centredPage(problem, m_body);
    m_body->addWidget(m_problemPage);

    m_listPage = plainScroll(m_body);
    auto* listContent = new QWidget;
    m_list = new QVBoxLayout(listContent);
    m_list->setContentsMargins(14, 14, 14, 14);
    m_list->setSpacing(12);
    // Made once and kept for the life of the list; refreshList() puts it in the layout or hides
    // it.
    m_loadEarlier = new PlainTextButton(
        u"Load earlier"_s, Fonts::system(11), NotchTheme::textSecondary(), NotchTheme::textTertiary(), listContent);
    connect(m_loadEarlier, &QAbstractButton::clicked, this,
        [this] { spawn(m_env.alertCentre().loadEarlierAlerts(), u"load earlier alerts"_s); });
    m_listPage->setWidget(listContent);
    // As in the sidebar, setWidget() has just switched the filling on, so it is switched off
    // afterwards.
    listContent->setAutoFillBackground(false);
    m_body->addWidget(m_listPage);

    m_emptyText = plainLabel({}, Fonts::system(11.5), NotchTheme::textSecondary());
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setWordWrap(true);
    // Fixed sizes: a wrapped label centred in a layout gets no height for its later lines.
    m_emptyText->setFixedWidth(260);
    m_emptyPage = centredPage(m_emptyText, m_body);
    m_body->addWidget(m_emptyPage);
    return m_body;
}

void AlertCentrePane::select(const AlertSelection& selection)
{
    m_selection = selection;
    // Choosing a row in the sidebar also leaves the type list, even when that row was selected
    // already.
    m_managing.reset();
    refresh();
}

// An id opens the type list for that connection; no id closes it, which is what the list's own
// callback passes.
void AlertCentrePane::setManaging(std::optional<QString> integrationId)
{
    m_managing = std::move(integrationId);
    refresh();
}

// The hover is remembered by alert id, not by row, so refreshList() can restore it on a row it
// reuses or builds. With no id, the comparison is false for all rows and the highlight goes out
// everywhere.
void AlertCentrePane::setHovered(std::optional<QString> id)
{
    m_hoveredID = std::move(id);
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setHovered(m_hoveredID == it.key());
}

void AlertCentrePane::refresh()
{
    refreshSidebar();
    refreshHeader();
    refreshBody();
}

void AlertCentrePane::refreshSidebar()
{
    // Rows go later: a tap on one of them may be what asked for this.
    for (QWidget* item : std::as_const(m_sidebarItems)) {
        item->hide();
        item->deleteLater();
    }
    // The widgets are only scheduled for deletion, so the pointers to them are dropped now. The
    // caption was among the items and goes with them.
    m_sidebarItems.clear();
    m_sidebarRows.clear();
    m_connectionsCaption = nullptr;

    const AlertSnapshot& snapshot = m_env.alertCentre().alertSnapshot();
    // Counts from the top of the layout. Old items awaiting deletion are hidden and end up below
    // the new ones, so they do not disturb the order.
    int at = 0;
    const auto addRow = [&](AlertSidebarRow* row, const AlertSelection& selection) {
        row->setHighlighted(m_selection == selection);
        connect(row, &QAbstractButton::clicked, this, [this, selection] { select(selection); });
        auto* inset = new QWidget;
        auto* line = new QHBoxLayout(inset);
        line->setContentsMargins(7, 0, 7, 0);
        line->addWidget(row);
        m_sidebarList->insertWidget(at++, inset);
        inset->show();
        // The inset is what gets deleted at the next refresh, and it takes the row inside with it;
        // m_sidebarRows only points at the rows.
        m_sidebarItems.append(inset);
        m_sidebarRows.append(row);
    };

    auto* all = new AlertSidebarRow(u"bell"_sym, std::nullopt);
    all->setTitle(u"All"_s);
    all->setCount(snapshot.unread);
    addRow(all, AlertSelection::all());

    if (!snapshot.connections.isEmpty()) {
        m_connectionsCaption
            = plainLabel(u"Connections"_s, Fonts::system(10, FontWeight::medium), NotchTheme::textTertiary());
        m_connectionsCaption->setContentsMargins(16, 12, 16, 4);
        m_sidebarList->insertWidget(at++, m_connectionsCaption);
        m_connectionsCaption->show();
        m_sidebarItems.append(m_connectionsCaption);
    }
    for (const AlertConnectionSummary& summary : snapshot.connections) {
        auto* row = new AlertSidebarRow(std::nullopt, AppCatalog::app(summary.provider));
        row->setTitle(summary.label);
        row->setCount(summary.unread);
        addRow(row, AlertCentreModel::selectionOf(summary));
    }
}

void AlertCentrePane::refreshHeader()
{
    // Tests the text as typed: two spaces filter nothing, yet the clear button shows so that they
    // can be removed.
    m_clear->setVisible(!m_query.isEmpty());
    const qint64 unread = AlertCentreModel::unreadInScope(m_env.alertCentre().alertSnapshot(), m_selection);
    // The count follows the selection: with 4 unread in total but none from the selected
    // connection, the button is disabled.
    m_markAllRead->setEnabled(unread > 0);
    m_markAllRead->update();
    m_gear->setVisible(!m_selection.isAll());
}

void AlertCentrePane::refreshBody()
{
    const Body shown = body();
    if (shown == Body::typeList) {
        // The type list is kept as long as the same connection is managed, so a refresh set off by
        // a signal does not rebuild it under the user's hands.
        if (!m_typeList || m_typeList->integrationId() != *m_managing) {
            if (m_typeList) {
                m_typeList->hide();
                m_typeList->deleteLater();
            }
            m_typeList = new AlertTypeList(
                m_env, *m_managing, [this] { setManaging(std::nullopt); }, m_typeListPage);
            m_typeListPage->layout()->addWidget(m_typeList);
            m_typeList->show();
        }
        m_body->setCurrentWidget(m_typeListPage);
        // The alert list is not updated while the type list covers it; closing the type list goes
        // through setManaging(), whose refresh catches up.
        return;
    }
    if (m_typeList) {
        m_typeList->hide();
        // Deleted later because the type list's own close callback may be what led here, and it
        // must survive until that call returns.
        m_typeList->deleteLater();
        m_typeList = nullptr;
    }
    const AlertSnapshot& snapshot = m_env.alertCentre().alertSnapshot();
    const QList<NotchAlert> filtered = AlertCentreModel::filteredAlerts(snapshot, m_selection, m_query);
    // Also runs when another page is about to show. In those cases the filtered list is empty, so
    // this removes the rows left from before.
    refreshList(filtered);
    switch (shown) {
    case Body::loading:
        m_body->setCurrentWidget(m_loadingPage);
        break;
    case Body::problem:
        m_problemText->setText(m_env.alertCentre().alertsProblem().value_or(QString()));
        m_body->setCurrentWidget(m_problemPage);
        break;
    case Body::list:
        m_body->setCurrentWidget(m_listPage);
        break;
    case Body::empty:
    // The type list has returned above; its label is here to complete the switch.
    case Body::typeList:
        m_emptyText->setText(AlertCentreModel::emptyMessage(snapshot, m_selection, m_query));
        // Measured after the text is set, since the height depends on how the new message wraps at
        // the label's fixed width.
        m_emptyText->setFixedHeight(m_emptyText->heightForWidth(m_emptyText->width()));
        m_body->setCurrentWidget(m_emptyPage);
        break;
    }
}

// Empties the layout and refills it in order, with new captions but with rows reused by alert id.
// A row whose alert is still listed therefore stays the same widget across refreshes, even if it
// moves to another day's section.
void AlertCentrePane::refreshList(const QList<NotchAlert>& filtered)
{
    while (m_list->count() > 0) {
        QLayoutItem* item = m_list->takeAt(0);
        // Deletes the layout item only. Rows and the "Load earlier" button live on as children of
        // the list's content and are added again below.
        delete item;
    }
    for (QLabel* caption : std::as_const(m_captions)) {
        caption->hide();
        caption->deleteLater();
    }
    m_captions.clear();

    // Rows move from m_rows to here as their alerts are met, so what stays in m_rows has no alert
    // any more. With rows a, b and c and alerts b and d, b is reused, d is built, and a and c are
    // removed.
    QHash<QString, AlertRow*> kept;
    QWidget* content = m_listPage->widget();
    for (const AlertCentreModel::DayGroup& group :
        AlertCentreModel::dayGroups(filtered, m_env.clock().now().toLocalTime())) {
        QLabel* caption
            = plainLabel(group.key, Fonts::system(10, FontWeight::medium), NotchTheme::textTertiary(), content);
        caption->setContentsMargins(0, 2, 0, 0);
        caption->show();
        m_list->addWidget(caption);
        m_captions.append(caption);
        for (const NotchAlert& alert : group.alerts) {
            // The callbacks hold copies, because the groups being looped over are gone once the
            // loop ends. A reused row gets new ones too, so a tap acts on the alert's latest
            // state, such as whether it is read.
            AlertRow::Callbacks callbacks {
                [this, id = alert.id](bool on) {
                    if (on)
                        setHovered(id);
                    else
                        setHovered(std::nullopt);
                },
                [this, alert] { openAlert(alert); },
                [this, alert] { toggleRead(alert); },
                [this, alert] { mute(alert); },
            };
            // take() gives null for an id that has no row yet.
            AlertRow* row = m_rows.take(alert.id);
            if (row) {
                row->setAlert(alert);
                row->setCallbacks(std::move(callbacks));
                row->setHovered(m_hoveredID == alert.id);
            } else {
                row = new AlertRow(alert, m_hoveredID == alert.id, std::move(callbacks), m_env.clock(), content);
            }
            row->show();
            m_list->addWidget(row);
            kept.insert(alert.id, row);
        }
    }
    for (AlertRow* gone : std::as_const(m_rows)) {
        gone->hide();
        // Deferred for the same reason as in the sidebar: a tap on this row may have set off the
        // refresh.
        gone->deleteLater();
    }
    m_rows = kept;

    // Earlier alerts are offered only while the search field is empty. When they are not offered,
    // the button is hidden and stays out of the layout.
    const bool offersEarlier = m_env.alertCentre().alertSnapshot().hasMore && m_query.isEmpty();
    m_loadEarlier->setVisible(offersEarlier);
    if (offersEarlier) {
        m_list->addSpacing(4);
        m_list->addWidget(m_loadEarlier, 0, Qt::AlignHCenter);
    }
    // Keeps a short list at the top of the page.
    m_list->addStretch(1);
    // Lays the rows out now and does not wait for the event loop.
    m_list->activate();
}

// Takes the alert by value, because a refresh during the call may replace the callback that holds
// the captured copy. The alert is marked read whether or not it has a link to open.
void AlertCentrePane::openAlert(NotchAlert alert)
{
    spawn(m_env.alertCentre().markRead({ alert.id }), u"mark alert read"_s);
    if (const std::optional<QUrl> url = alert.linkURL())
        m_env.urlOpener().open(*url);
}

void AlertCentrePane::toggleRead(NotchAlert alert)
{
    // Read alerts offer no read action; nothing marks an alert unread again.
    if (alert.read)
        return;
    spawn(m_env.alertCentre().markRead({ alert.id }), u"mark alert read"_s);
}

// Switches off this type of alert for this connection; the same type from other connections is not
// touched. An alert without a connection has no such subscription, so nothing happens.
void AlertCentrePane::mute(NotchAlert alert)
{
    if (!alert.integrationId)
        return;
    spawn(m_env.alertCentre().setSubscriptionEnabled(false, *alert.integrationId, alert.typeId),
        u"stop telling me this"_s);
}

} // namespace bl
