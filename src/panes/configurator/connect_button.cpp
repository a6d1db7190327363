#include "panes/configurator/connect_button.h"

#include "backend/api_client.h"
#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "panes/catalogue/widget_catalogue_model.h"
#include "panes/common/busy_indicator.h"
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

ConnectButton::ConnectButton(
    ConnectorEntry app, WidgetCatalogueModel* model, AppEnvironment* env, OnConnected onConnected, QWidget* parent)
    : QWidget(parent)
    , m_app(std::move(app))
    , m_model(model)
    , m_env(env)
    , m_onConnected(std::move(onConnected))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, NotchTheme::textSecondary());
    if (!m_app.isAvailable()) {
        m_notReady = new QLabel(m_app.name + u" is not ready to connect yet."_s, this);
        m_notReady->setTextFormat(Qt::PlainText);
        m_notReady->setPalette(secondary);
        column->addWidget(m_notReady);
        return;
    }
    m_button = new QPushButton(this);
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

void ConnectButton::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void ConnectButton::setProblem(std::optional<QString> problem)
{
    m_problem = std::move(problem);
    refresh();
}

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
    if (m_busy || !m_button || !m_env)
        return;
    m_problem.reset();
    setBusy(true);
    spawn(connectAccount(Flow { this, m_model, m_env, m_app.id, m_onConnected, {} }), u"connect account"_s);
}

QCoro::Task<void> ConnectButton::connectAccount(Flow flow)
{
    QSet<QString> known;
    if (flow.model) {
        if (const std::optional<ConnectorEntry> entry = flow.model->entry(flow.appId)) {
            for (const ConnectorConnection& connection : entry->connections)
                known.insert(connection.id);
        }
    }
    std::optional<QUrl> link;
    if (flow.env) {
        try {
            const ConnectLink started = co_await flow.env->api().startConnect(flow.appId);
            link = started.url;
        } catch (...) {
            link.reset();
        }
    }
    if (!flow.env) {
        if (flow.button)
            flow.button->setBusy(false);
        co_return;
    }
    // A link the desktop should not be handed counts as no link at all.
    if (!link || !isOpenableLink(*link)) {
        flow.env->notch().resumePane();
        if (flow.button) {
            flow.button->setProblem(linkFailureText.toString());
            flow.button->setBusy(false);
        }
        co_return;
    }
    flow.env->notch().suspendPane();
    flow.env->urlOpener().open(*link);
    const std::optional<QString> found = co_await waitForNewConnection(flow, known);
    if (flow.env)
        flow.env->notch().resumePane();
    if (found) {
        if (flow.onConnected)
            flow.onConnected(*found);
    } else if (flow.button) {
        flow.button->setProblem(noAccountText.toString());
    }
    if (flow.button)
        flow.button->setBusy(false);
}

QCoro::Task<std::optional<QString>> ConnectButton::waitForNewConnection(Flow flow, QSet<QString> known)
{
    for (int poll = 0; poll < pollLimit; ++poll) {
        if (!flow.env)
            co_return std::nullopt;
        const bool slept = co_await sleepFor(flow.env->clock(), 2000ms, flow.token);
        (void)slept; // a sleep cut short is not an error
        if (flow.token.isCancelled() || !flow.env || !flow.model)
            co_return std::nullopt;
        co_await flow.model->load(flow.env.data());
        if (!flow.model)
            co_return std::nullopt;
        if (const std::optional<ConnectorEntry> entry = flow.model->entry(flow.appId)) {
            for (const ConnectorConnection& connection : entry->connections) {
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
