/*
 * Lists the integrations by category and connects them through the browser. ConnectorsModel holds
 * the load state, the connector being connected and the last error, and emits changed only when
 * one of them differs; AppsPane answers by building its whole body anew. Loading and connecting
 * are coroutines that share ownership of the model, so they can go on after the pane is gone, and
 * they check that the environment is still there before using it again after a wait. The search
 * field and its clear button are moved from one body to the next.
 */
#include "settings/apps/apps_pane.h"

#include "backend/api_client.h"
#include "backend/api_error.h"
#include "backend/widget_search.h"
#include "base/clock.h"
#include "base/task.h"
#include "base/text.h"
#include "coordinator/environment/app_environment.h"
#include "core/logic/app_catalog.h"
#include "notch/panel/busy_indicator.h"
#include "platform/symbols.h"
#include "platform/url_opener.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace bl {

namespace {

    // The number of times pollConnectStatus asks. With 2 s before each check, 60 checks wait 120 s
    // in all, plus the time the requests take.
    constexpr int statusChecks = 60;

    QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
    {
        font.setPixelSize(pixels);
        font.setWeight(weight);
        return font;
    }

    // The lines of a card that holds one message, in one row of it: the card's dividers part rows,
    // never the lines of one message.
    QVBoxLayout* messageColumn(FormCard* card)
    {
        auto* outer = new QVBoxLayout(card);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* message = new QWidget(card);
        message->setObjectName(u"message"_s);
        outer->addWidget(message);
        // The layout belongs to the inner widget, so margins and spacing set by the caller apply
        // within the card's single row.
        return new QVBoxLayout(message);
    }

} // namespace

// ----- Model

void ConnectorsModel::setState(State state)
{
    // An equal state sends no signal, so a reload that brings the same catalogue leaves the rows
    // on screen untouched.
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit changed();
}

void ConnectorsModel::setConnecting(std::optional<QString> id)
{
    // An empty value means that no connect is running. The check keeps a repeated value from
    // causing a rebuild.
    if (m_connecting == id)
        return;
    m_connecting = std::move(id);
    emit changed();
}

void ConnectorsModel::setLastError(std::optional<QString> error)
{
    // Clearing an error when there is none sends nothing, which is the usual case at the start of
    // a connect.
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit changed();
}

// The exception is thrown again only to find out its type. The handlers are tried in order, so API
// errors get their own wording before the general handler can take them.
QString integrationsErrorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        return std::visit(
            [](const auto& c) -> QString {
                using C = std::decay_t<decltype(c)>;
                // The branch is chosen at compile time for each kind of error. A kind not named
                // here falls to the last else and reads as being offline, so a new kind needs a
                // branch of its own.
                if constexpr (std::is_same_v<C, APIError::RateLimited>)
                    return u"Too many attempts just now — try again shortly."_s;
                else if constexpr (std::is_same_v<C, APIError::Server>)
                    return c.message && !c.message->isEmpty() ? *c.message : u"The server could not be reached."_s;
                else if constexpr (std::is_same_v<C, APIError::Transport>)
                    return u"Bright Ledger could not be reached. Check your connection, then try again."_s;
                else if constexpr (std::is_same_v<C, APIError::Decoding>)
                    return u"The server sent something this version cannot read."_s;
                else if constexpr (std::is_same_v<C, APIError::Unauthorized>)
                    return u"Sign in to manage integrations."_s;
                else
                    return u"You appear to be offline."_s;
            },
            e.value());
    } catch (const std::exception& e) {
        // Other standard exceptions show their own text to the user, read as UTF-8 and not
        // translated into friendlier words.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"Something went wrong."_s;
    }
}

// Does not go back to the loading state, so whatever is on show stays until the answer is in. The
// model is passed as a shared pointer by value, which keeps it alive through the wait even if the
// pane is destroyed.
QCoro::Task<void> ConnectorsModel::load(std::shared_ptr<ConnectorsModel> model, EnvironmentRef env)
{
    std::exception_ptr failure;
    ConnectorCatalogue catalogue;
    try {
        catalogue = co_await env->api().fetchCatalogue();
    } catch (...) {
        // The exception is kept rather than handled here, so that success and failure both pass
        // the environment check first.
        failure = std::current_exception();
    }
    // A pane still open would rebuild from the coordinator that is going.
    if (env.gone())
        co_return;
    // A failure replaces a list loaded earlier: the state holds either the catalogue or the
    // message, not both.
    if (failure)
        model->setState(Failed { integrationsErrorMessage(failure) });
    else
        model->setState(Loaded { std::move(catalogue) });
}

void ConnectorsModel::connect(
    const std::shared_ptr<ConnectorsModel>& model, const ConnectorEntry& entry, EnvironmentRef env)
{
    // One connect at a time for the whole model. A click on another row is ignored until
    // runConnect has cleared m_connecting.
    if (model->m_connecting)
        return;
    // Set before the task starts, because the task clears it at its end. One that finished at once
    // would otherwise leave it set and block later clicks.
    model->setConnecting(entry.id);
    // The flow goes on when the pane goes away; it ends when the coordinator does.
    spawn(runConnect(model, entry, env), u"connect"_s);
}

// The entry is copied into the coroutine, since the row whose click started it is replaced while
// the connect is still running.
QCoro::Task<void> ConnectorsModel::runConnect(
    std::shared_ptr<ConnectorsModel> model, ConnectorEntry entry, EnvironmentRef env)
{
    // The message of an earlier attempt goes as soon as a new one begins.
    model->setLastError(std::nullopt);
    std::exception_ptr failure;
    std::optional<ConnectLink> link;
    try {
        link = co_await env->api().startConnect(entry.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (env.gone())
        co_return;
    if (failure) {
        model->setLastError(integrationsErrorMessage(failure));
    } else {
        // Without a failure the link has been assigned, so it is read here without a test.
        if (mayOpenServerLink(link->url, env->logFile(), u"connect"_s))
            env->urlOpener().open(link->url);
        co_await pollConnectStatus(model, entry.id, env);
        if (env.gone())
            co_return;
    }
    // Reached after a refused start, a connection, a final status or the last check alike, so the
    // row gets its button back in each of these cases.
    model->setConnecting(std::nullopt);
}

// Asks until the connector is connected, the status is neither connected nor pending, or the
// checks run out. The last two end quietly, without setting an error.
QCoro::Task<void> ConnectorsModel::pollConnectStatus(
    std::shared_ptr<ConnectorsModel> model, QString connectorId, EnvironmentRef env)
{
    for (int check = 0; check < statusChecks; ++check) {
        // The wait comes first, so the server is not asked at the very moment the browser is being
        // opened.
        co_await sleepFor(env->clock(), 2s, env.lifetime());
        if (env.gone())
            co_return;
        std::optional<ConnectStatus> status;
        try {
            status = co_await env->api().connectStatus(connectorId);
        } catch (...) {
        }
        // Placed after the handler, so it covers a failed request as well as an answered one.
        if (env.gone())
            co_return;
        // A failed request uses up one check and is otherwise ignored, so a short loss of
        // connection does not end the wait.
        if (!status)
            continue;
        if (status->isConnected()) {
            // Awaited rather than spawned: the row stays busy until the new catalogue is in, and
            // its button does not come back with the old text in between.
            co_await load(model, env);
            co_return;
        }
        if (!status->isPending())
            co_return;
    }
}

// ----- Rows

namespace apps_pane {

    // A connection that failed to authenticate outranks the rest, and the first such one is named.
    // With three connections, one of them "Shop" with auth_failed, the line is "Shop — needs
    // reconnecting"; with none failed it is "3 accounts connected".
    QString subtitle(const ConnectorEntry& entry)
    {
        for (const ConnectorConnection& connection : entry.connections) {
            if (connection.status == u"auth_failed")
                return connection.label + u" — needs reconnecting"_s;
        }
        if (entry.connections.isEmpty())
            return entry.tagline;
        if (entry.connections.size() == 1)
            return entry.connections.first().label;
        return QString::number(entry.connections.size()) + u" accounts connected"_s;
    }

    namespace {

        // A capsule behind secondary text. Painted, not a style sheet: a style sheet would pin the
        // text to a colour of its own, unreadable in one of the schemes.
        class Badge : public QLabel {
        public:
            explicit Badge(const QString& text)
                : QLabel(text)
            {
                setTextFormat(Qt::PlainText);
                setForegroundRole(QPalette::PlaceholderText);
                // The capsule is painted over the whole widget, so these margins are the space
                // between its edge and the text.
                setContentsMargins(5, 1, 5, 1);
            }

        protected:
            void paintEvent(QPaintEvent* event) override
            {
                {
                    // The enclosing scope ends this painter before QLabel paints the text, as a
                    // widget can have only one active painter at a time.
                    QPainter painter(this);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setPen(Qt::NoPen);
                    // A half grey with low opacity shows against light and dark backgrounds alike.
                    painter.setBrush(QColor(128, 128, 128, 46));
                    painter.drawRoundedRect(QRectF(rect()), 6, 6);
                }
                QLabel::paintEvent(event);
            }
        };

        MetricApp rowApp(const ConnectorEntry& entry)
        {
            // The symbol is looked up by id, while the name and colour come from the entry. The
            // colour loses its hash sign: "#1A2B3C" becomes "1A2B3C".
            MetricApp made { entry.id, entry.name, AppCatalog::app(entry.id).symbol,
                QString(entry.accentColor).remove(u'#'), std::nullopt, std::nullopt, std::nullopt };
            // The entry is handed over under its id in lower case, so the key does not depend on
            // how the server spells it.
            return AppCatalog::app(entry.id, { { entry.id.toLower(), made } });
        }

        // Returns a row without a parent, which the caller has to give it. Its trailing end is the
        // "Soon" label, the spinner or the button, tested in that order, so an entry that is still
        // to come never offers a connect.
        QWidget* makeRow(const ConnectorEntry& entry, bool busy, std::function<void()> onConnect)
        {
            auto* row = new QWidget;
            row->setObjectName(u"connectorRow"_s);
            row->setProperty("entryId", entry.id);
            auto* layout = PaneStyle::row(row, 12);
            layout->setContentsMargins(0, 3, 0, 3);
            const bool soon = entry.status == u"coming_soon";
            layout->addWidget(new AppIconView(rowApp(entry), 30, !soon, std::nullopt, row));

            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* nameRow = new QHBoxLayout;
            nameRow->setSpacing(6);
            auto* name = soon ? PaneStyle::secondary(entry.name) : new QLabel(entry.name);
            // Names come with the catalogue, so they are shown as plain text and markup in them is
            // not interpreted.
            name->setTextFormat(Qt::PlainText);
            name->setObjectName(u"entryName"_s);
            nameRow->addWidget(name);
            if (entry.authMode == u"oauth2" && !soon) {
                auto* badge = new Badge(u"OAuth"_s);
                badge->setObjectName(u"badge"_s);
                badge->setFont(sized(badge->font(), 9, QFont::DemiBold));
                nameRow->addWidget(badge);
            }
            nameRow->addStretch(1);
            texts->addLayout(nameRow);
            QLabel* sub = PaneStyle::caption(subtitle(entry));
            sub->setWordWrap(false);
            sub->setObjectName(u"subtitle"_s);
            texts->addWidget(sub);
            layout->addLayout(texts, 1);
            layout->addSpacing(12);

            if (soon) {
                QLabel* label = PaneStyle::caption(u"Soon"_s);
                label->setFont(sized(label->font(), 11, QFont::Medium));
                layout->addWidget(label);
            } else if (busy) {
                auto* spinner = new BusyIndicator(row);
                spinner->setObjectName(u"busy"_s);
                layout->addWidget(spinner);
            } else {
                auto* button = new QPushButton(entry.hasConnections() ? u"Add another"_s : u"Connect"_s, row);
                button->setObjectName(u"connectButton"_s);
                button->setDefault(!entry.hasConnections());
                button->setAutoDefault(false);
                // The row is the context object, so the connection ends with it. onConnect is
                // moved because this is its last use.
                QObject::connect(button, &QPushButton::clicked, row, std::move(onConnect));
                layout->addWidget(button);
            }
            return row;
        }

    } // namespace

} // namespace apps_pane

// ----- Pane

QList<ConnectorCategoryGroup> AppsPane::visibleGroups(const ConnectorCatalogue& catalogue, const QString& query)
{
    // A query of blanks alone counts as no query and returns the groups as they are, empty ones
    // included.
    if (trimmedBlanks(query).isEmpty())
        return catalogue.categories;
    // The search only decides which ids stay. The loop below walks the catalogue, so the result
    // keeps its groups and order and not the order of the search results.
    QSet<QString> ids;
    for (const WidgetSearchResult& result : WidgetSearch::search(query, catalogue.allConnectors()))
        ids.insert(result.app.id);
    QList<ConnectorCategoryGroup> out;
    for (const ConnectorCategoryGroup& group : catalogue.categories) {
        ConnectorCategoryGroup kept { group.id, group.label, {} };
        for (const ConnectorEntry& entry : group.connectors) {
            if (ids.contains(entry.id))
                kept.connectors.append(entry);
        }
        // A group without a match is dropped together with its header, so an empty list tells the
        // caller that nothing matched.
        if (!kept.connectors.isEmpty())
            out.append(std::move(kept));
    }
    return out;
}

AppsPane::AppsPane(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_model(std::make_shared<ConnectorsModel>())
{
    setObjectName(u"appsPane"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(m_scroll);
    m_content = new QVBoxLayout(inner);
    m_content->setContentsMargins(FormStyle::paneMargins);
    m_scroll->setWidget(inner);
    outer->addWidget(m_scroll);

    // The search field lives as long as the pane, so typing survives every reload.
    m_search = new QLineEdit(this);
    m_search->setObjectName(u"searchField"_s);
    m_search->setPlaceholderText(u"Search integrations…"_s);
    m_search->setFrame(false);
    m_search->addAction(Symbols::icon(u"magnifyingglass"_sym, palette().color(QPalette::PlaceholderText), 14),
        QLineEdit::LeadingPosition);
    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(Symbols::icon(u"xmark.circle.fill"_sym, palette().color(QPalette::PlaceholderText), 14));
    m_clear->setAccessibleName(u"Clear search"_s);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    // Each edit filters the catalogue already loaded and builds the body again; no request is
    // sent.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_query = text;
        rebuild();
    });

    // The pane is the receiver, so Qt drops the connection when the pane is destroyed, even if a
    // running task keeps the model alive.
    connect(m_model.get(), &ConnectorsModel::changed, this, &AppsPane::rebuild);
    connect(&m_env.connections(), &ConnectionsCatalogue::catalogueRevisionChanged, this, &AppsPane::reload);
    // Gives the pane a body for the model's present state before any answer can arrive.
    rebuild();
    reload();
}

// Returns at once. The result reaches the pane through the model's changed signal, and only if the
// state differs.
void AppsPane::reload() { spawn(ConnectorsModel::load(m_model, m_env), u"catalogue load"_s); }

QStringList AppsPane::shownLines() const
{
    QStringList lines;
    if (!m_body)
        return lines;
    // The search goes through all levels in the order children were attached. fillBody makes each
    // header before its card, so a header comes ahead of its entries.
    for (QWidget* child : m_body->findChildren<QWidget*>()) {
        if (child->objectName() == u"groupHeader")
            lines.append(u"# "_s + qobject_cast<QLabel*>(child)->text());
        else if (child->objectName() == u"entryName")
            lines.append(qobject_cast<QLabel*>(child)->text());
    }
    return lines;
}

void AppsPane::rebuild()
{
    // Noted first, because hiding the field below takes the focus from it.
    const bool hadFocus = m_search->hasFocus();
    // The field and button sit inside the old body and would be deleted with it, so the pane takes
    // them back before that body goes.
    m_search->setParent(this);
    m_clear->setParent(this);
    m_search->hide();
    m_clear->hide();
    QWidget* old = m_body;
    // fillBody gives its widgets m_body as parent, so the new body has to be in place before the
    // call; the old one is kept aside until the swap.
    m_body = new QWidget(m_scroll->widget());
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(FormStyle::gapLarge);
    fillBody(layout);

    // The new rows take the old ones' place in one step and are shown and sized before anything is
    // drawn. Left to the layout's own turn, they would first show squeezed into the visible part
    // of the list, over one another.
    if (old) {
        m_content->removeWidget(old);
        old->hide();
        // Deleted later and not here, because this can run inside a click on one of the old body's
        // own buttons: Connect sets the connecting id, which signals a rebuild while the button's
        // handler is still in use.
        old->deleteLater();
    }
    m_content->addWidget(m_body);
    m_body->show();
    QCoreApplication::sendPostedEvents(m_scroll->viewport(), QEvent::LayoutRequest);
    // While loading or after a failed load the field is not part of the body and stays hidden, so
    // it is not given the focus.
    if (hadFocus && m_search->isVisible())
        m_search->setFocus();
}

// Fills the new body for one of three states. Loading and failure each put in a single card and
// return; the rest of the method belongs to a loaded catalogue.
void AppsPane::fillBody(QVBoxLayout* layout)
{
    if (std::holds_alternative<ConnectorsModel::Loading>(m_model->state())) {
        auto* section = new FormCard(m_body);
        auto* row = new QHBoxLayout(section);
        row->setContentsMargins(0, 24, 0, 24);
        row->addStretch(1);
        row->addWidget(PaneStyle::progressLine(u"Loading integrations…"_s, section));
        row->addStretch(1);
        layout->addWidget(section);
        layout->addStretch(1);
        return;
    }
    if (const auto* failed = std::get_if<ConnectorsModel::Failed>(&m_model->state())) {
        auto* section = new FormCard(m_body);
        section->setObjectName(u"failure"_s);
        QVBoxLayout* column = messageColumn(section);
        column->setContentsMargins(FormStyle::gapLarge, FormStyle::gapLarge, FormStyle::gapLarge, FormStyle::gapLarge);
        column->setSpacing(FormStyle::gap);
        column->setAlignment(Qt::AlignHCenter);
        auto* symbol = new QLabel(section);
        symbol->setPixmap(
            Symbols::icon(u"wifi.exclamationmark"_sym, palette().color(QPalette::PlaceholderText), 32).pixmap(32, 32));
        column->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* title = new QLabel(u"Could not load integrations"_s, section);
        title->setFont(sized(title->font(), 15, QFont::DemiBold));
        column->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* description = PaneStyle::secondary(failed->message);
        description->setObjectName(u"failureMessage"_s);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignHCenter);
        column->addWidget(description, 0, Qt::AlignHCenter);
        auto* retry = new QPushButton(u"Try again"_s, section);
        retry->setObjectName(u"tryAgain"_s);
        // The failure card stays while the new attempt runs, and goes if the attempt brings a
        // catalogue.
        connect(retry, &QPushButton::clicked, this, &AppsPane::reload);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        layout->addWidget(section);
        layout->addStretch(1);
        return;
    }

    // std::get throws for any state but Loaded, so it relies on the two returns above. The
    // reference points into the model and is good only until its state is next set.
    const ConnectorCatalogue& catalogue = std::get<ConnectorsModel::Loaded>(m_model->state()).catalogue;
    // An error from connecting sits above a list that remains usable, unlike a failed load, which
    // takes the whole body.
    if (const std::optional<QString>& error = m_model->lastError()) {
        auto* section = new FormCard(m_body);
        auto* row = new QVBoxLayout(section);
        row->setContentsMargins(FormStyle::cardInsetX, FormStyle::gap, FormStyle::cardInsetX, FormStyle::gap);
        QWidget* problem = PaneStyle::problem(*error, section);
        problem->setObjectName(u"lastError"_s);
        row->addWidget(problem);
        layout->addWidget(section);
    }

    auto* searchSection = new FormCard(m_body);
    auto* searchRow = PaneStyle::row(searchSection, 7);
    searchRow->setContentsMargins(FormStyle::gap, FormStyle::gapSmall, FormStyle::gap, FormStyle::gapSmall);
    // From here the field and its button belong to this body, which is why rebuild has to take
    // them back before it drops the body.
    m_search->setParent(searchSection);
    m_clear->setParent(searchSection);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_clear);
    m_search->show();
    // This looks at the query untrimmed: a single blank filters nothing, yet it is text in the
    // field and can be cleared.
    m_clear->setVisible(!m_query.isEmpty());
    layout->addWidget(searchSection);

    const QList<ConnectorCategoryGroup> groups = visibleGroups(catalogue, m_query);
    if (groups.isEmpty()) {
        auto* section = new FormCard(m_body);
        section->setObjectName(u"noResults"_s);
        QVBoxLayout* column = messageColumn(section);
        column->setContentsMargins(FormStyle::gapLarge, FormStyle::gapLarge, FormStyle::gapLarge, FormStyle::gapLarge);
        column->setSpacing(FormStyle::gapSmall);
        auto* title = new QLabel(u"No Results for “%1”"_s.arg(m_query), section);
        // The title repeats what the user typed, so it must not be read as markup.
        title->setTextFormat(Qt::PlainText);
        title->setFont(sized(title->font(), 15, QFont::DemiBold));
        column->addWidget(title, 0, Qt::AlignHCenter);
        column->addWidget(PaneStyle::secondary(u"Check the spelling or try a new search."_s), 0, Qt::AlignHCenter);
        layout->addWidget(section);
    }
    for (const ConnectorCategoryGroup& group : groups) {
        // The header and its card keep together, closer than two groups.
        auto* group_ = new QWidget(m_body);
        auto* groupColumn = new QVBoxLayout(group_);
        groupColumn->setContentsMargins(0, 0, 0, 0);
        groupColumn->setSpacing(FormStyle::gap - 2);
        QLabel* header = FormStyle::sectionHeader(group.label, group_);
        header->setObjectName(u"groupHeader"_s);
        groupColumn->addWidget(header);
        auto* section = new FormCard(group_);
        groupColumn->addWidget(section);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(
            FormStyle::cardInsetX, FormStyle::cardInsetY, FormStyle::cardInsetX, FormStyle::cardInsetY);
        column->setSpacing(FormStyle::gapMedium);
        for (const ConnectorEntry& entry : group.connectors) {
            // With no connect running the optional is empty and equals no id, so no row is busy.
            // While one runs, the other rows keep their buttons, whose clicks the model ignores.
            const bool busy = m_model->connecting() == entry.id;
            // The entry is captured by value, because the handler outlives groups, a local list
            // that goes at the end of this method.
            QWidget* row
                = apps_pane::makeRow(entry, busy, [this, entry] { ConnectorsModel::connect(m_model, entry, m_env); });
            row->setParent(section);
            column->addWidget(row);
        }
        layout->addWidget(group_);
    }

    layout->addWidget(FormStyle::sectionFooter(
        u"Connecting opens your browser. Keys are encrypted on our servers and never stored on this computer."_s,
        m_body));
    // The stretch takes up spare height, so a short list stays at the top and its cards are not
    // pulled apart.
    layout->addStretch(1);
}

} // namespace bl
