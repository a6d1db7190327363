/*
 * Lets the user connect an account: a tap asks the backend for a link, opens it in the browser and
 * reloads the catalogue at intervals until a connection appears that was not there before. The
 * flow is a coroutine that carries its own copies in a Flow, so it does not depend on the button
 * that started it. Progress and failure text pass through ConnectFlows under a key, and a button
 * with that key follows them, including one created while the flow runs.
 */
#include "panes/configurator/connect_button.h"

#include "backend/api_client.h"
#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "notch/panel/busy_indicator.h"
#include "notch/panel/panel_buttons.h"
#include "panes/catalogue/widget_catalogue_model.h"
#include "platform/symbols.h"
#include "platform/url_opener.h"
#include "tiles/theme.h"

#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace bl {

// Without a model the button makes its own, and without a flow key it uses the app's id. That
// default reads the member m_app, since the parameter has been moved from, so m_app must be
// initialised before m_key.
ConnectButton::ConnectButton(ConnectorEntry app, std::shared_ptr<WidgetCatalogueModel> model, AppEnvironment* env,
    OnConnected onConnected, QString flowKey, QWidget* parent)
    : QWidget(parent)
    , m_app(std::move(app))
    , m_model(model ? std::move(model) : std::make_shared<WidgetCatalogueModel>())
    , m_key(flowKey.isEmpty() ? m_app.id : std::move(flowKey))
    , m_env(env)
    , m_onConnected(std::move(onConnected))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, NotchTheme::textSecondary());
    // An unavailable app gets only this label. No button is created and no flow is followed, which
    // is why the other methods check m_button first.
    if (!m_app.isAvailable()) {
        m_notReady = new QLabel(m_app.name + u" is not ready to connect yet."_s, this);
        m_notReady->setTextFormat(Qt::PlainText);
        m_notReady->setPalette(secondary);
        column->addWidget(m_notReady);
        return;
    }
    m_button = new QPushButton(this);
    PanelButtons::apply(m_button);
    connect(m_button, &QPushButton::clicked, this, &ConnectButton::tap);
    // While busy the button's own text gives way to an indicator and the waiting text.
    auto* busyRow = new QHBoxLayout(m_button);
    busyRow->setContentsMargins(10, 3, 10, 3);
    busyRow->setSpacing(7);
    m_spinner = new BusyIndicator(NotchTheme::textSecondary(), m_button);
    busyRow->addWidget(m_spinner);
    m_busyLabel = new QLabel(u"Waiting for the browser…"_s, m_button);
    m_busyLabel->setFont(m_button->font());
    busyRow->addWidget(m_busyLabel);
    column->addWidget(m_button, 0, Qt::AlignLeft);
    m_problemLabel = new QLabel(this);
    m_problemLabel->setTextFormat(Qt::PlainText);
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setPalette(secondary);
    m_problemLabel->hide();
    column->addWidget(m_problemLabel);
    if (!AppEnvironment::gone(m_env)) {
        // A flow of this pane may be running, or have ended, while no button showed it.
        connect(&m_env->connections().connectFlows(), &ConnectFlows::changed, this, [this](const QString& key) {
            if (key == m_key)
                followFlow();
        });
        followFlow();
    }
    refresh();
}

ConnectButton::~ConnectButton() = default;

QString ConnectButton::buttonText() const
{
    if (!m_button)
        return {};
    if (m_busy)
        return u"Waiting for the browser…"_s;
    return m_app.connections.isEmpty() ? u"Connect "_s + m_app.name : u"Add another account"_s;
}

// Brings every child widget in line with m_busy and m_problem; call it after changing either.
void ConnectButton::refresh()
{
    if (!m_button)
        return;
    m_button->setText(m_busy ? QString() : buttonText());
    m_button->setIcon(m_busy ? QIcon() : Symbols::icon(u"plus"_sym, NotchTheme::textPrimary(), 12));
    m_button->setEnabled(!m_busy);
    m_spinner->setVisible(m_busy);
    m_busyLabel->setVisible(m_busy);
    // A push button sizes itself by its own text, not by a layout inside it.
    m_button->layout()->invalidate();
    m_button->setMinimumSize(m_busy ? m_button->layout()->sizeHint() : QSize(0, 0));
    m_problemLabel->setText(m_problem.value_or(QString()));
    m_problemLabel->setVisible(m_problem.has_value());
}

void ConnectButton::followFlow()
{
    ConnectFlows& flows = m_env->connections().connectFlows();
    const bool busy = flows.isBusy(m_key);
    // Compared with the old m_busy, so this has to come before the assignment. Only the step from
    // idle to busy clears the text, and a problem taken below is stored after that, so it
    // survives.
    if (busy && !m_busy)
        m_problem.reset(); // each tap clears the last sentence
    m_busy = busy;
    if (std::optional<QString> problem = flows.takeProblem(m_key))
        m_problem = std::move(problem);
    refresh();
}

// An empty problem does not clear a shown one, and nothing is shown beside a running flow.
void ConnectButton::keepProblem(std::optional<QString> problem)
{
    if (!problem || m_busy)
        return;
    m_problem = std::move(problem);
    refresh();
}

// Accepts https with any host, and plain http only for localhost or a numeric loopback address.
// QHostAddress parses without a name lookup, so any other host name gives a null address and is
// refused, as is a link without a host.
bool ConnectButton::isOpenableLink(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

void ConnectButton::tap()
{
    if (m_busy || !m_button || AppEnvironment::gone(m_env))
        return;
    // The tap is reported before the flow starts, so connectEnded cannot come ahead of it even if
    // the flow finishes without suspending.
    m_env->connections().connectFlows().connectTapped(m_key);
    spawn(connectAccount(Flow { m_env, m_model, m_app.id, m_key, m_onConnected, {} }), u"connect account"_s);
}

// Runs one flow from link to result. The environment can go during any co_await, so it is checked
// after each one before use, and every other way out reports connectEnded for the key.
QCoro::Task<void> ConnectButton::connectAccount(Flow flow)
{
    QSet<QString> known;
    if (const std::optional<ConnectorEntry> entry = flow.model->entry(flow.appId)) {
        for (const ConnectorConnection& connection : entry->connections)
            known.insert(connection.id);
    }
    std::optional<QUrl> link;
    try {
        const ConnectLink started = co_await flow.env->api().startConnect(flow.appId);
        link = started.url;
    } catch (...) {
        // A failed request is treated like a missing link, so both end in the same branch below.
        link.reset();
    }
    if (AppEnvironment::gone(flow.env))
        co_return;
    NotchPort& notch = flow.env->notch();
    // A link the desktop should not be handed counts as no link at all.
    if (!link || !isOpenableLink(*link)) {
        notch.resumePane();
        flow.env->connections().connectFlows().connectEnded(flow.key, linkFailureText.toString());
        co_return;
    }
    // Suspended before the browser opens, so that hasSuspendedPane can tell after the wait whether
    // the pane still has to be brought back. If it was resumed meanwhile, the panel is not
    // expanded again.
    notch.suspendPane();
    flow.env->connections().connectFlows().browserOpened(flow.key);
    flow.env->urlOpener().open(*link);
    const std::optional<QString> found = co_await waitForNewConnection(flow, known);
    if (AppEnvironment::gone(flow.env))
        co_return;
    // The pane comes back once, now, and shows: the panel folded when the browser took over.
    if (flow.env->notch().hasSuspendedPane()) {
        flow.env->notch().resumePane();
        flow.env->notch().expandPinned();
    }
    // The callback runs before connectEnded, while the flow has not yet been reported as over.
    if (found && flow.onConnected)
        flow.onConnected(*found);
    flow.env->connections().connectFlows().connectEnded(
        flow.key, found ? std::nullopt : std::optional(noAccountText.toString()));
}

// Sleeps two seconds before each of at most pollLimit loads, so the whole wait is that time plus
// the loads themselves. Cancelling, losing the environment and running out of polls all return an
// empty result.
QCoro::Task<std::optional<QString>> ConnectButton::waitForNewConnection(Flow flow, QSet<QString> known)
{
    for (int poll = 0; poll < pollLimit; ++poll) {
        const bool slept = co_await sleepFor(flow.env->clock(), 2000ms, flow.token);
        (void)slept; // a sleep cut short is not an error
        if (flow.token.isCancelled() || AppEnvironment::gone(flow.env))
            co_return std::nullopt;
        // A failed load does not end the wait: load catches the error, entry then finds no backend
        // app, and the next round tries again.
        co_await flow.model->load(flow.env.data());
        if (AppEnvironment::gone(flow.env))
            co_return std::nullopt;
        if (const std::optional<ConnectorEntry> entry = flow.model->entry(flow.appId)) {
            for (const ConnectorConnection& connection : entry->connections) {
                // With known ids a and b and a reloaded list of a, b and c, this returns c. The
                // first unknown id wins if several appeared at once.
                if (!known.contains(connection.id)) {
                    const QString id = connection.id;
                    co_return id;
                }
            }
        }
    }
    co_return std::nullopt;
}

} // namespace bl
