/*
 * Ties the rows of one connection's notification types to the coordinator and places them in two
 * hosts: a scrolling list under a back header, and an indented block for the settings window.
 * Coordinator signals lead to refresh, which reads definitions and subscriptions, turns them into
 * row states and hands them to the view. A click travels the other way as a request, and the row
 * changes only when a later refresh brings the new value. The environment is held by reference, so
 * it must outlive these objects.
 */
#include "panes/alerts/alert_type_list.h"

#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "panes/alerts/alert_centre_model.h"
#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/theme.h"

#include <QAbstractButton>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    // The header: a chevron and the connection's name, the whole padded rectangle clickable.
    class BackHeader : public QAbstractButton {
    public:
        explicit BackHeader(QWidget* parent)
            : QAbstractButton(parent)
        {
            setFocusPolicy(Qt::NoFocus);
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }

        // The extra 1 makes up for the cut to int, which could otherwise leave the name a fraction
        // short of room. This and paintEvent both use the button's own font, so the sum of inset,
        // chevron, gap and name must stay the same in both.
        QSize sizeHint() const override
        {
            const QFontMetricsF metrics(font());
            return { int(14 + Symbols::boxSize(10) + 4 + metrics.horizontalAdvance(text()) + 14 + 1),
                int(10 + std::max(metrics.height(), Symbols::boxSize(10)) + 10) };
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const double box = Symbols::boxSize(10);
            const double mid = height() / 2.0;
            Symbols::draw(
                painter, QRectF(14, mid - box / 2, box, box), u"chevron.left"_sym, NotchTheme::textSecondary(), 10);
            painter.setFont(font());
            painter.setPen(NotchTheme::textSecondary());
            painter.drawText(QRectF(14 + box + 4, 0, width() - (14 + box + 4), height()),
                Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
        }
    };
} // namespace

// The view is the binding's parent and deletes it, which is why the callers below create it with
// new and keep no pointer.
AlertTypeRowsBinding::AlertTypeRowsBinding(AppEnvironment& env, QString integrationId, AlertTypeRowsView& view)
    : QObject(&view)
    , m_env(env)
    , m_integrationId(std::move(integrationId))
    , m_view(view)
{
    m_view.setOnToggle([this](const QString& typeId, bool on) {
        spawn(m_env.alertCentre().setSubscriptionEnabled(on, m_integrationId, typeId), u"notification type toggle"_s);
    });
    // Each of these can alter what a row shows, so each one causes a full re-read. Signals that
    // change nothing are cheap for the view, since setRows ignores a list equal to its own.
    connect(&m_env.alertCentre(), &AlertCentre::alertSettingsChanged, this, &AlertTypeRowsBinding::refresh);
    connect(&m_env.alertCentre(), &AlertCentre::alertDefinitionsChanged, this, &AlertTypeRowsBinding::refresh);
    connect(&m_env.alertCentre(), &AlertCentre::providerByIntegrationChanged, this, &AlertTypeRowsBinding::refresh);
    refresh();
}

void AlertTypeRowsBinding::refresh()
{
    QList<AlertTypeRowState> rows;
    for (const AlertDefinition& definition : m_env.alertCentre().alertDefinitionsForIntegration(m_integrationId))
        rows.append(alertTypeRowState(
            definition, m_env.alertCentre().subscription(m_integrationId, definition.id), m_view.listStyle()));
    m_view.setRows(rows);
}

AlertTypeList::AlertTypeList(AppEnvironment& env, QString integrationId, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_integrationId(std::move(integrationId))
    , m_onBack(std::move(onBack))
    , m_back(new BackHeader(this))
    , m_rows(new AlertTypeRowsView(AlertTypeListStyle::notch))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_back->setFont(Fonts::system(11.5, FontWeight::medium));
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    column->addWidget(m_back, 0, Qt::AlignLeft);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The rows view was created without a parent; adding it to this layout makes it a child of the
    // content, which the scroll area then owns.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* padded = new QVBoxLayout(content);
    padded->setContentsMargins(14, 0, 14, 14);
    padded->addWidget(m_rows);
    padded->addStretch(1);
    scroll->setWidget(content);
    // QScrollArea::setWidget switches the content's background filling on, so it has to be
    // switched off again after that call, or the content would paint over the panel behind it.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    new AlertTypeRowsBinding(m_env, m_integrationId, *m_rows);
    connect(&m_env.alertCentre(), &AlertCentre::alertSnapshotChanged, this, &AlertTypeList::refreshHeader);
    refreshHeader();
}

QString AlertTypeList::connectionName() const
{
    return AlertCentreModel::connectionLabel(m_env.alertCentre().alertSnapshot(), m_integrationId)
        .value_or(u"Connection"_s);
}

// The name comes from the snapshot and may arrive or change after the list is built. The header is
// only as wide as its name, so the layout has to ask for its size again.
void AlertTypeList::refreshHeader()
{
    m_back->setText(connectionName());
    m_back->updateGeometry();
}

ConnectionNotifications::ConnectionNotifications(AppEnvironment& env, QString integrationId, QWidget* parent)
    : QWidget(parent)
    , m_rows(new AlertTypeRowsView(AlertTypeListStyle::settings))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(41, 4, 0, 4);
    column->addWidget(m_rows);
    new AlertTypeRowsBinding(env, std::move(integrationId), *m_rows);
}

} // namespace bl
