#include "settings/settings_window.h"

#include "coordinator/environment/app_environment.h"
#include "platform/gui/file_dialogs.h"
#include "platform/symbols.h"
#include "settings/about_pane.h"
#include "settings/account_pane.h"
#include "settings/apps/apps_pane.h"
#include "settings/connections/connections_pane.h"
#include "settings/customapps/custom_apps_pane.h"
#include "settings/general_pane.h"
#include "settings/notifications/notifications_pane.h"
#include "settings/settings_sidebar.h"
#include "settings/updates/updates_pane.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    constexpr int paneRole = Qt::UserRole + 1;

    void addHeader(QListWidget* list, const QString& title)
    {
        auto* item = new QListWidgetItem(title, list);
        item->setFlags(Qt::NoItemFlags);
        QFont font = list->font();
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        item->setFont(font);
        item->setForeground(list->palette().color(QPalette::Disabled, QPalette::Text));
    }

    void addRow(QListWidget* list, SettingsPane pane)
    {
        auto* item = new QListWidgetItem(paneTitle(pane), list);
        // The selected row's fill is the highlight colour, so its symbol takes the highlighted text's.
        QIcon icon = Symbols::icon(paneSymbol(pane), list->palette().color(QPalette::Highlight), 16);
        const QIcon selected = Symbols::icon(paneSymbol(pane), list->palette().color(QPalette::HighlightedText), 16);
        for (const QSize size : selected.availableSizes())
            icon.addPixmap(selected.pixmap(size), QIcon::Selected);
        item->setIcon(icon);
        item->setData(paneRole, int(pane));
    }

} // namespace

SettingsWindow::SettingsWindow(
    AppEnvironment& env, ConnectionNotificationsFactory connectionNotifications, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_env(env)
    , m_ownDialogs(std::make_unique<QtFileDialogs>())
    , m_dialogs(m_ownDialogs.get())
    , m_shown(env.preferences().settingsPane())
{
    setObjectName(identifier.toString());
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_factories.insert(SettingsPane::general, [](AppEnvironment& e) { return std::make_unique<GeneralPane>(e); });
    m_factories.insert(SettingsPane::account, [](AppEnvironment& e) { return std::make_unique<AccountPane>(e); });
    m_factories.insert(SettingsPane::connections, [connectionNotifications](AppEnvironment& e) {
        return std::make_unique<ConnectionsPane>(e, connectionNotifications);
    });
    m_factories.insert(SettingsPane::apps, [](AppEnvironment& e) { return std::make_unique<AppsPane>(e); });
    m_factories.insert(SettingsPane::customApps,
        [this](AppEnvironment& e) { return std::make_unique<CustomAppsPane>(e, *m_dialogs); });
    m_factories.insert(SettingsPane::updates, [](AppEnvironment& e) { return std::make_unique<UpdatesPane>(e); });
    m_factories.insert(SettingsPane::about, [](AppEnvironment& e) { return std::make_unique<AboutPane>(e); });
    m_factories.insert(
        SettingsPane::notifications, [](AppEnvironment& e) { return std::make_unique<NotificationsPane>(e); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebar = new QListWidget(this);
    m_sidebar->setObjectName(u"settingsSidebar"_s);
    m_sidebar->setMinimumWidth(200);
    m_sidebar->setMaximumWidth(260);
    m_sidebar->setFixedWidth(215);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(16, 16));
    m_sidebar->setSpacing(1);
    for (const SettingsSidebarGroup& group : settingsSidebarGroups()) {
        if (group.title)
            addHeader(m_sidebar, *group.title);
        for (SettingsPane pane : group.panes)
            addRow(m_sidebar, pane);
    }
    layout->addWidget(m_sidebar);

    auto* detailHost = new QWidget(this);
    m_detailLayout = new QVBoxLayout(detailHost);
    m_detailLayout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(detailHost, 1);

    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && item->data(paneRole).isValid())
            m_env.preferences().showPane(SettingsPane(item->data(paneRole).toInt()));
    });
    connect(&m_env.preferences(), &Preferences::settingsPaneChanged, this, &SettingsWindow::followSelection);
    followSelection();
    showDetail();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::setPaneFactory(SettingsPane pane, PaneFactory factory)
{
    m_factories.insert(pane, std::move(factory));
    if (pane == m_shown)
        showDetail();
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    emit aboutToClose();
    QWidget::closeEvent(event);
}

void SettingsWindow::followSelection()
{
    const SettingsPane pane = m_env.preferences().settingsPane();
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem* item = m_sidebar->item(row);
        if (item->data(paneRole).isValid() && SettingsPane(item->data(paneRole).toInt()) == pane) {
            const QSignalBlocker blocker(m_sidebar);
            m_sidebar->setCurrentItem(item);
        }
    }
    if (pane != m_shown || !m_detail) {
        m_shown = pane;
        showDetail();
    }
}

void SettingsWindow::showDetail()
{
    // A pane shown again starts from scratch: its fields and messages are not kept.
    delete m_detail;
    const auto factory = m_factories.constFind(m_shown);
    std::unique_ptr<QWidget> pane
        = factory != m_factories.constEnd() ? (*factory)(m_env) : makePlaceholderPane(m_shown);
    m_detail = pane.release();
    m_detailLayout->addWidget(m_detail);
    setWindowTitle(paneTitle(m_shown));
}

std::unique_ptr<QWidget> makePlaceholderPane(SettingsPane pane)
{
    auto widget = std::make_unique<QWidget>();
    widget->setObjectName(u"placeholderPane"_s);
    auto* layout = new QVBoxLayout(widget.get());
    auto* label = new QLabel(paneTitle(pane), widget.get());
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return widget;
}

} // namespace bl
