/*
 * Shows the connections in one scrolling card and runs the longer jobs behind its buttons. Changes
 * in the model or the alert centre lead to rebuild(), which makes all rows anew, so anything that
 * must outlast a row, such as open lists or the running reconnect, is kept in the pane. The jobs
 * are coroutines that can outlive the pane: they hold the model by shared pointer, the pane or
 * sheet by QPointer, and check the environment after waiting. While the pane is visible, a clock
 * task keeps the synced times current.
 */
#include "settings/connections/connections_pane.h"

#include "backend/api_client.h"
#include "base/clock.h"
#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "core/logic/app_catalog.h"
#include "notch/model/notch_layout_model.h"
#include "platform/symbols.h"
#include "platform/url_opener.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"
#include "settings/connections/connection_row.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace bl {

namespace {

    // With the 2 s sleep before each attempt this gives the user about two minutes in the browser,
    // plus the time the requests take.
    constexpr int reconnectAttempts = 60;
    // The synced times are looked at again at least this often.
    constexpr auto longestTick = 60s;

} // namespace

// Lays out the fixed frame once; rebuild() later replaces only the card inside m_content. The
// signals are connected before the first load, because in demo mode load() sets the list without
// waiting for a server and the change would otherwise be missed.
ConnectionsPane::ConnectionsPane(AppEnvironment& env, NotificationsFactory notifications, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_notificationsFactory(std::move(notifications))
    , m_model(std::make_shared<ConnectionsModel>())
{
    setObjectName(u"connectionsPane"_s);
    // With this variable set to 1, the notification lists of these ids start open.
    if (qgetenv("NOTCH_DEBUG_CONNECTION_ALERTS") == "1")
        m_showingNotifications = { u"int_stripe"_s, u"int_github"_s, u"int_polar"_s };

    // However many connections there are, each row keeps its height: the pane scrolls.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"connectionsScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the content follow the width of the view, which it must since there is no horizontal
    // scroll bar.
    m_scroll->setWidgetResizable(true);
    auto* content = new QWidget(m_scroll);
    QVBoxLayout* layout = FormStyle::paneColumn(content);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll);
    auto* section = new QWidget(content);
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(FormStyle::gapSmall);
    // The section's header carries its one action at the trailing end.
    auto* header = new QWidget(section);
    auto* headerRow = PaneStyle::row(header, 6);
    QLabel* title = FormStyle::sectionHeader(u"Connections"_s, header);
    title->setWordWrap(false);
    headerRow->addWidget(title, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    m_add = new QPushButton(u"Add connection"_s, header);
    m_add->setObjectName(u"addConnection"_s);
    m_add->setFlat(true);
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, &ConnectionsPane::showAppsPane);
    headerRow->addWidget(m_add);
    colourLink();
    sectionLayout->addWidget(header);
    m_content = new QVBoxLayout;
    sectionLayout->addLayout(m_content);
    layout->addWidget(section);
    layout->addStretch(1);

    connect(m_model.get(), &ConnectionsModel::stateChanged, this, &ConnectionsPane::rebuild);
    connect(&m_env.alertCentre(), &AlertCentre::alertSettingsChanged, this, &ConnectionsPane::rebuild);
    connect(&m_env.alertCentre(), &AlertCentre::alertDefinitionsChanged, this, &ConnectionsPane::rebuild);
    connect(&m_env.alertCentre(), &AlertCentre::providerByIntegrationChanged, this, &ConnectionsPane::rebuild);
    connect(m_model.get(), &ConnectionsModel::stateChanged, this, &ConnectionsPane::askForNotificationTypes);
    // A new catalogue revision loads the list again. The rows on show stay until the answer
    // differs from them.
    connect(&m_env.connections(), &ConnectionsCatalogue::catalogueRevisionChanged, this,
        [this] { spawn(ConnectionsModel::load(m_model, m_env), u"connections load"_s); });
    // Puts the loading line on screen, as the model starts out in that state.
    rebuild();
    spawn(ConnectionsModel::load(m_model, m_env), u"connections load"_s);
    spawn(m_env.alertCentre().loadAlertSettings(), u"alert settings load"_s);
}

// Both dialogs are children of the pane, but are deleted here while its members still exist; left
// to the QWidget destructor, they would go after those members.
ConnectionsPane::~ConnectionsPane()
{
    delete m_renameSheet;
    delete m_confirmation;
}

// Called again by restyle(), since both the icon and the button's palette keep fixed colours.
void ConnectionsPane::colourLink()
{
    const QColor accent = palette().color(QPalette::Highlight);
    m_add->setIcon(Symbols::icon(u"plus"_sym, accent, 14));
    // From the pane's palette, which a scheme change replaces: the button's own is set once here.
    QPalette link = palette();
    link.setColor(QPalette::ButtonText, accent);
    m_add->setPalette(link);
}

void ConnectionsPane::restyle()
{
    // The rows draw their symbols in the colours they were built with: built again from the list
    // already loaded, with the same lists open and the view where the user left it.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Read before the rebuild, which changes the content's height and with it the bar's range.
    const int at = bar->value();
    colourLink();
    rebuild();
    // A scroll bar clamps its value to its range, so the new rows are laid out before the old
    // position is set; otherwise the view could jump.
    m_scroll->widget()->layout()->activate();
    bar->setValue(at);
}

// Searches the current card only. Replaced cards waiting for deletion are left out, so the clock
// does not update rows that are on their way out.
QList<ConnectionRow*> ConnectionsPane::rows() const
{
    return m_body ? m_body->findChildren<ConnectionRow*>() : QList<ConnectionRow*>();
}

qint64 ConnectionsPane::enabledNotificationCount(const QString& integrationId) const
{
    qint64 on = 0;
    for (const AlertDefinition& definition : m_env.alertCentre().alertDefinitionsForIntegration(integrationId)) {
        const std::optional<AlertSubscription> subscription
            = m_env.alertCentre().subscription(integrationId, definition.id);
        // A stored subscription decides even when it says off; the default of the definition
        // counts only where there is none. With two types on by default and one of them switched
        // off, the count is 1.
        if (subscription ? subscription->enabled : definition.defaultEnabled)
            ++on;
    }
    return on;
}

void ConnectionsPane::toggleNotifications(const QString& integrationId)
{
    // remove() returns false when the id was not in the set, which means the list was closed and
    // is to be opened.
    if (!m_showingNotifications.remove(integrationId))
        m_showingNotifications.insert(integrationId);
    rebuild();
}

void ConnectionsPane::showAppsPane() { m_env.preferences().showPane(SettingsPane::apps); }

// At most one rename sheet is open at a time. It is a child of the pane, not of a row, so it
// survives the rebuilds that happen while it is open.
void ConnectionsPane::openRename(const Integration& connection)
{
    delete m_renameSheet;
    auto* sheet = new RenameSheet(connection.label, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet is alive whenever it emits, so the raw pointer is good at that moment; it is
    // wrapped in a QPointer for the wait that follows. The connection is copied, as the row and
    // the list it came from may be replaced before the user saves.
    connect(sheet, &RenameSheet::saved, this, [this, sheet, connection](const QString& name) {
        spawn(renameFromSheet(QPointer<RenameSheet>(sheet), m_model, m_env, connection, name), u"connection rename"_s);
    });
    m_renameSheet = sheet;
    sheet->open();
}

// Uses nothing of the pane itself, so it can finish after the pane is gone. Closing the sheet
// during the wait does not stop the rename; only its answer is no longer shown.
QCoro::Task<void> ConnectionsPane::renameFromSheet(QPointer<RenameSheet> sheet, std::shared_ptr<ConnectionsModel> model,
    EnvironmentRef env, Integration connection, QString name)
{
    const std::optional<QString> problem = co_await ConnectionsModel::rename(model, connection, name, env);
    // rename() also returns nothing when the environment went away, so that case is sorted out
    // before an empty result is taken as success.
    if (!sheet || env.gone())
        co_return;
    if (problem)
        sheet->saveFailed(*problem);
    else
        sheet->accept();
}

// Opens without blocking and only asks; the deletion hangs on the click of the destructive button,
// so closing the box in another way leaves the connection alone.
void ConnectionsPane::confirmRemoval(const Integration& connection)
{
    delete m_confirmation;
    auto* box = new QMessageBox(QMessageBox::Warning, u"Disconnect "_s + connection.label + u"?"_s,
        u"Disconnect "_s + connection.label + u"?"_s, QMessageBox::NoButton, this);
    // The label is the user's text and must not be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(
        u"Its stored credentials are deleted. Widgets using it stay where they are and show a reconnect prompt."_s);
    QPushButton* confirm = box->addButton(u"Disconnect"_s, QMessageBox::DestructiveRole);
    // Return keeps the connection.
    box->setDefaultButton(box->addButton(u"Cancel"_s, QMessageBox::RejectRole));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirm, &QPushButton::clicked, this, [this, connection] {
        spawn(ConnectionsModel::disconnect(m_model, connection, m_env), u"connection disconnect"_s);
    });
    m_confirmation = box;
    box->open();
}

void ConnectionsPane::startReconnect(const Integration& connection)
{
    // The loop outlives the pane; it ends when the coordinator goes away.
    spawn(reconnect(QPointer<ConnectionsPane>(this), m_model, m_env, connection), u"reconnect"_s);
}

// Waits for a new connection from the same provider, then lets it replace the old one. The server
// does not report the end of the browser trip here, so the list is loaded again and again until an
// unknown id turns up or the attempts run out.
QCoro::Task<void> ConnectionsPane::reconnect(
    QPointer<ConnectionsPane> self, std::shared_ptr<ConnectionsModel> model, EnvironmentRef env, Integration connection)
{
    // Clears the busy mark only if it still belongs to this connection. If a reconnect of another
    // one has begun since, m_reconnecting holds that id and its row stays busy.
    const auto finish = [&self, &connection] {
        if (self && self->m_reconnecting == connection.id) {
            self->m_reconnecting.reset();
            self->rebuild();
        }
    };
    // The rebuild deletes the row whose button was clicked, though not at once; the connection is
    // this coroutine's own copy and stays valid.
    if (self) {
        self->m_reconnecting = connection.id;
        self->rebuild();
    }

    // Only a connection that appears after the browser trip may take the old one's place: the
    // old one itself and every one listed before never count, so nothing is deleted by mistake.
    if (!model->connections()) {
        co_await ConnectionsModel::load(model, env);
        if (env.gone())
            co_return;
    }
    // Still no list after loading: without the ids that exist now, a new connection could not be
    // told from an old one, so the attempt ends before the browser opens.
    if (!model->connections()) {
        finish();
        co_return;
    }
    // If the list holds A and B and A is being reconnected, both are known; a later C from the
    // provider of A is accepted, while B never is.
    QSet<QString> known { connection.id };
    for (const Integration& listed : *model->connections())
        known.insert(listed.id);

    std::optional<ConnectLink> link;
    try {
        link = co_await env->api().startConnect(connection.provider);
    } catch (...) {
    }
    if (env.gone())
        co_return;
    // A failed request ends the attempt quietly, and the row offers Reconnect again.
    if (!link) {
        finish();
        co_return;
    }
    if (mayOpenServerLink(link->url, env->logFile(), u"connections"_s))
        env->urlOpener().open(link->url);

    for (int attempt = 0; attempt < reconnectAttempts; ++attempt) {
        // Only the coordinator's going cuts the wait short.
        const bool slept = co_await sleepFor(env->clock(), 2s, env.lifetime());
        if (!slept || env.gone())
            co_return;
        // A load that fails leaves no list, so that attempt finds nothing and the loop goes on to
        // the next one.
        co_await ConnectionsModel::load(model, env);
        if (env.gone())
            co_return;
        std::optional<Integration> found;
        if (const QList<Integration>* list = model->connections()) {
            for (const Integration& candidate : *list) {
                // The provider is compared too, since the user may connect a different app while
                // this loop is waiting.
                if (!known.contains(candidate.id) && candidate.provider == connection.provider) {
                    // Copied out of the list, because the loads inside adoptReconnected() replace
                    // the list it points into.
                    found = candidate;
                    break;
                }
            }
        }
        if (found) {
            co_await adoptReconnected(model, env, *found, connection);
            if (env.gone())
                co_return;
            finish();
            co_return;
        }
    }
    finish();
}

// The order matters: the layout is switched to the new id while the old connection still exists,
// the label is carried over, and the old one is deleted after that. Deleting first would leave the
// layout with an id that is gone.
QCoro::Task<void> ConnectionsPane::adoptReconnected(
    std::shared_ptr<ConnectionsModel> model, EnvironmentRef env, Integration found, Integration old)
{
    env->layoutModel().reassignIntegration(old.id, found.id);
    if (found.label != old.label) {
        // The error text is not used: a rename that fails leaves the new connection under its own
        // label and does not stop the replacement.
        co_await ConnectionsModel::rename(model, found, old.label, env);
        if (env.gone())
            co_return;
    }
    co_await ConnectionsModel::disconnect(model, old, env);
    if (env.gone())
        co_return;
    co_await env->refresher().requestRefresh(true);
}

void ConnectionsPane::askForNotificationTypes()
{
    // The bells need each connection's notification types, which come with the catalogue: until
    // the panel's browser has loaded it, and for a connection made since, the pane asks for them.
    // Once per connection, so one the catalogue does not know is not asked about again and again.
    const QList<Integration>* list = m_model->connections();
    if (!list)
        return;
    bool unknown = false;
    // The loop does not stop at the first unknown connection: each one has to be marked, while a
    // single request serves them all.
    for (const Integration& connection : *list) {
        if (!m_env.alertCentre().providerByIntegration().contains(connection.id)
            && !m_askedForTypes.contains(connection.id)) {
            // Marked before the request is sent, so further state changes during the wait do not
            // send another.
            m_askedForTypes.insert(connection.id);
            unknown = true;
        }
    }
    if (unknown)
        spawn(m_env.alertCentre().loadNotificationTypes(), u"notification types load"_s);
}

void ConnectionsPane::showEvent(QShowEvent* event)
{
    // The widget already counts as visible when this event arrives, so followTime() starts the
    // clock here, while the calls from a rebuild of a hidden pane do nothing.
    QWidget::showEvent(event);
    followTime();
}

void ConnectionsPane::followTime()
{
    // Started afresh for new rows: the wait is each one's own.
    if (isVisible())
        m_clockTicks.start(
            [this](CancelToken token) { return followClock(this, m_env, std::move(token)); }, u"connections clock"_s);
}

void ConnectionsPane::hideEvent(QHideEvent* event)
{
    // Nobody sees the times of a hidden pane, so the clock stops; showEvent() starts it again and
    // brings the texts up to date at once.
    m_clockTicks.cancel();
    QWidget::hideEvent(event);
}

// Updates all rows first and then sleeps until the earliest of them changes. With rows synced 200
// s and 2 hours ago, the first asks for 40 s and the second for up to an hour, so the wait is 40
// s; without such a row it is longestTick.
QCoro::Task<void> ConnectionsPane::followClock(QPointer<ConnectionsPane> self, EnvironmentRef env, CancelToken token)
{
    // The coordinator's going ends the wait too: its clock goes with it.
    const quint64 going = env.lifetime().onCancel([token] { token.cancel(); });
    while (self && !token.isCancelled() && !env.gone()) {
        const QDateTime now = env->clock().now();
        Milliseconds wait = longestTick;
        // The rows are looked up on each pass and no row pointer is kept over the sleep, since a
        // rebuild may replace them meanwhile.
        for (ConnectionRow* row : self->rows()) {
            row->showTime(now);
            if (const std::optional<Milliseconds> lasts = ConnectionRow::statusLineLasts(row->connection(), now))
                wait = std::min(wait, *lasts);
        }
        const bool slept = co_await sleepFor(env->clock(), wait, token);
        // Cancelled: the pane is hidden or being destroyed, so nothing of it is touched.
        if (!slept)
            break;
    }
    // Each run takes back its own subscription; as the clock is restarted with new rows, the
    // callbacks would otherwise pile up.
    env.lifetime().unsubscribe(going);
}

// Draws the whole card from the current state: a loading line, an error, the empty state or the
// rows. It runs often and from many signals, so it must not start a load itself; a load that
// changes the state would call it again.
void ConnectionsPane::rebuild()
{
    // A row may be rebuilt from inside its own button's click.
    if (m_body) {
        // deleteLater() leaves the old card alive until control is back in the event loop, so it
        // is taken out of the layout and hidden now; otherwise both cards would show for a moment.
        m_content->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    // The rows are one card, a hairline between each two.
    m_body = new FormCard(m_content->parentWidget());
    m_body->setObjectName(u"connectionsBody"_s);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(
        FormStyle::cardInsetX, FormStyle::cardInsetY + 2, FormStyle::cardInsetX, FormStyle::cardInsetY + 2);
    layout->setSpacing(FormStyle::gapMedium);
    m_content->addWidget(m_body);

    if (std::holds_alternative<ConnectionsModel::Loading>(m_model->state())) {
        layout->addWidget(PaneStyle::progressLine(u"Loading…"_s, m_body));
        return;
    }
    if (const auto* failed = std::get_if<ConnectionsModel::Failed>(&m_model->state())) {
        layout->addWidget(PaneStyle::problem(failed->message, m_body));
        // Without a sign-in a retry could not succeed, so only the message is shown then.
        if (m_env.signInSession().isSignedIn()) {
            auto* retry = new QPushButton(u"Try Again"_s, m_body);
            retry->setObjectName(u"retryConnections"_s);
            connect(retry, &QPushButton::clicked, this,
                [this] { spawn(ConnectionsModel::load(m_model, m_env), u"connections load"_s); });
            layout->addWidget(retry, 0, Qt::AlignLeft);
        }
        return;
    }
    // Loading and Failed have returned above, so the state is Loaded and the pointer is not null.
    const QList<Integration>& list = *m_model->connections();
    if (list.isEmpty()) {
        auto* empty = new QWidget(m_body);
        empty->setObjectName(u"emptyState"_s);
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(0, FormStyle::gap, 0, FormStyle::gap);
        column->setSpacing(FormStyle::gapSmall + 2);
        auto* headline = new QLabel(u"Nothing connected yet"_s, empty);
        QFont font = headline->font();
        font.setWeight(QFont::DemiBold);
        headline->setFont(font);
        column->addWidget(headline);
        QLabel* explanation
            = PaneStyle::secondary(u"Connect an account and its numbers become available to every widget."_s);
        explanation->setWordWrap(true);
        column->addWidget(explanation);
        column->addSpacing(4);
        auto* browse = new QPushButton(u"Browse apps"_s, empty);
        browse->setObjectName(u"browseApps"_s);
        browse->setDefault(true);
        connect(browse, &QPushButton::clicked, this, &ConnectionsPane::showAppsPane);
        column->addWidget(browse, 0, Qt::AlignLeft);
        layout->addWidget(empty);
        return;
    }
    // One time for all rows, so that equal sync times read the same.
    const QDateTime now = m_env.clock().now();
    for (const Integration& connection : list) {
        ConnectionRow::Inputs inputs;
        inputs.connection = connection;
        inputs.app = AppCatalog::app(connection.provider);
        // The callbacks hold copies of the connection: the list may be replaced by a reload before
        // the click comes.
        inputs.onRename = [this, connection] { openRename(connection); };
        inputs.onRemove = [this, connection] { confirmRemoval(connection); };
        // An empty m_reconnecting equals no id, so without a running reconnect no row is busy.
        inputs.isReconnecting = m_reconnecting == connection.id;
        inputs.onReconnect = [this, connection] { startReconnect(connection); };
        inputs.notificationCount = enabledNotificationCount(connection.id);
        inputs.hasNotifications = !m_env.alertCentre().alertDefinitionsForIntegration(connection.id).isEmpty();
        const bool expanded = m_showingNotifications.contains(connection.id);
        inputs.isShowingNotifications = expanded;
        inputs.onToggleNotifications = [this, id = connection.id] { toggleNotifications(id); };
        layout->addWidget(new ConnectionRow(std::move(inputs), now, m_body));
        if (expanded && m_notificationsFactory) {
            // The factory may return null, in which case the row stands without a list. Otherwise
            // the card becomes the parent and the list is deleted with it at the next rebuild.
            if (QWidget* notifications = m_notificationsFactory(m_env, connection.id)) {
                notifications->setParent(m_body);
                layout->addWidget(notifications);
            }
        }
    }
    // The new rows may need a shorter wait than the one now running, so the clock is started over.
    // The states without rows return earlier and do not restart it.
    followTime();
}

} // namespace bl
