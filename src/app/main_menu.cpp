#include "app/app_delegate.h"

#include "coordinator/environment/app_environment.h"
#include "core/stores/settings_store.h"
#include "notch/window/notch_panel.h"
#include "notch/window/notch_window_controller.h"
#include "platform/colour_scheme.h"
#include "platform/gui/surface_look.h"
#include "platform/surface_colours.h"
#include "platform/symbols.h"
#include "settings/common/form_style.h"
#include "settings/settings_window.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Sends an editing action to the focused text field, as a menu item without a target does.
    template <class Action> void sendToFocus(Action action)
    {
        QWidget* focus = QApplication::focusWidget();
        if (auto* line = qobject_cast<QLineEdit*>(focus))
            action(line);
        else if (auto* text = qobject_cast<QTextEdit*>(focus))
            action(text);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
            action(plain);
    }

} // namespace

void AppDelegate::makeWindowActions()
{
    m_settingsAction = new QAction(u"Settings…"_s, this);
    m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_settingsAction, &QAction::triggered, this, &AppDelegate::showSettings);
    m_quitAction = new QAction(u"Quit Bright Ledger"_s, this);
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void AppDelegate::addWindowActionsToPanel()
{
    if (!m_shell.controller)
        return;
    // Queued: the first installation announces its container before it makes the panel.
    const auto add = [this] {
        if (NotchPanel* panel = m_shell.controller->panel())
            panel->addActions(windowActions());
    };
    add();
    connect(m_shell.controller, &NotchWindowController::containerChanged, this, add, Qt::QueuedConnection);
}

// Linux has no application-wide menu bar: the menu lives in the settings window, and is built when
// that window is made. Its two application actions are shared with the other windows.
void AppDelegate::buildMainMenu()
{
    if (!m_settings || m_mainMenu)
        return;
    auto* bar = new QMenuBar(m_settings);
    QMenu* app = bar->addMenu(u"Bright Ledger"_s);
    app->addAction(m_settingsAction);
    app->addSeparator();
    app->addAction(m_quitAction);

    QMenu* edit = bar->addMenu(u"Edit"_s);
    edit->addAction(u"Cut"_s, [] { sendToFocus([](auto* w) { w->cut(); }); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    edit->addAction(u"Copy"_s, [] { sendToFocus([](auto* w) { w->copy(); }); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    edit->addAction(u"Paste"_s, [] { sendToFocus([](auto* w) { w->paste(); }); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    edit->addAction(u"Select All"_s, [] { sendToFocus([](auto* w) { w->selectAll(); }); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // The shortcuts act on the focused field themselves; the menu only names them.
    for (QAction* action : edit->actions())
        action->setShortcutContext(Qt::WidgetShortcut);
    m_settings->layout()->setMenuBar(bar);
    m_mainMenu = bar;
}

void AppDelegate::installStatusItem()
{
    // What the user stored, not the defaults the coordinator holds until its start-up.
    const bool wanted = m_env.settingsStore().current().showMenuBarIcon;
    m_statusItem.reset();
    if (wanted)
        makeStatusItem();
}

void AppDelegate::followStatusItemSetting()
{
    const bool wanted = m_env.preferences().settings().showMenuBarIcon;
    if (wanted == (m_statusItem != nullptr))
        return;
    if (wanted)
        makeStatusItem();
    else
        m_statusItem.reset();
}

void AppDelegate::makeStatusItem()
{
    const bool available = m_shell.trayAvailable ? m_shell.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!available)
        return;
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_statusItem->setIcon(Symbols::icon(u"chart.line.uptrend.xyaxis"_sym, Qt::white, 22));
    m_statusItem->setToolTip(u"Bright Ledger"_s);
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            statusItemClicked();
    });
    // Tray hosts that open a menu on any click still reach the settings and quitting.
    if (!m_trayMenuHost) {
        m_trayMenuHost = std::make_unique<QWidget>();
        m_trayMenuHost->setObjectName(u"trayMenuHost"_s);
        ColourSchemeSource* source = m_shell.colourScheme;
        if (!source) {
            m_ownColourScheme = std::make_unique<PortalColourScheme>();
            source = m_ownColourScheme.get();
        }
        connect(source, &ColourSchemeSource::changed, this, &AppDelegate::followTrayScheme);
        followTrayScheme();
    }
    auto* menu = new QMenu(m_trayMenuHost.get());
    menu->setObjectName(u"trayMenu"_s);
    menu->addAction(u"Settings…"_s, this, &AppDelegate::statusItemClicked);
    menu->addSeparator();
    menu->addAction(u"Quit Bright Ledger"_s, qApp, &QCoreApplication::quit);
    connect(m_statusItem.get(), &QObject::destroyed, menu, &QObject::deleteLater);
    m_statusItem->setContextMenu(menu);
    m_statusItem->show();
}

void AppDelegate::followTrayScheme()
{
    // The menu in the desktop's scheme, as the settings window's own menus.
    ColourSchemeSource* source = m_shell.colourScheme ? m_shell.colourScheme : m_ownColourScheme.get();
    if (!m_trayMenuHost || !source)
        return;
    const QPalette palette = FormStyle::palette(resolveColourScheme(*source, QGuiApplication::palette()));
    m_trayMenuHost->setPalette(palette);
    SurfaceLook::follow(m_trayMenuHost.get(), SurfaceColours::fromPalette(palette));
}

void AppDelegate::showSettings() { presentSettings(); }

void AppDelegate::statusItemClicked() { presentSettings(); }

} // namespace bl
