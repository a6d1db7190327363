/*
 * Shows the settings window on request and hides it again when it turns up unasked. Both halves
 * share m_settingsIsWanted: presentSettings() sets it, the window's aboutToClose clears it, and
 * the hide pass and its repeating task do nothing while it is set.
 */
#include "app/app_delegate.h"

#include "base/clock.h"
#include "coordinator/environment/environment_ref.h"
#include "panes/alerts/alert_type_list.h"
#include "platform/app_presence.h"
#include "settings/settings_window.h"

#include <QApplication>

namespace bl {

SettingsWindow* AppDelegate::findSettingsWindow() const { return m_settings; }

void AppDelegate::presentSettings()
{
    // Set before the window is shown, so that a hide task still running ends at its next check
    // instead of hiding the window again.
    m_settingsIsWanted = true;
    m_env.notch().unpinAndCollapse();
    m_env.notch().discardSuspendedPane();
    m_shell.presence->setActivationPolicy(ActivationPolicy::regular);
    if (!m_settings) {
        // The window exists from the first time it is asked for; closing only hides it.
        m_settings = new SettingsWindow(m_env, [](AppEnvironment& owner, const QString& integrationId) {
            return new ConnectionNotifications(owner, integrationId);
        });
        m_settings->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(m_settings, &SettingsWindow::aboutToClose, this, [self = QPointer<AppDelegate>(this)] {
            if (self)
                self->m_settingsIsWanted = false;
        });
        buildMainMenu();
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void AppDelegate::hideUnwantedSettingsWindow()
{
    if (m_settingsIsWanted)
        return;
    SettingsWindow* window = findSettingsWindow();
    if (window && window->isVisible())
        window->hide();
}

void AppDelegate::restartSettingsHideTask()
{
    const QPointer<AppDelegate> self(this);
    m_settingsHideTask.start([self](CancelToken token) { return settingsHideTask(self, std::move(token)); });
}

QCoro::Task<void> AppDelegate::settingsHideTask(QPointer<AppDelegate> self, CancelToken token)
{
    if (!self)
        co_return;
    const EnvironmentRef env(self->m_env);
    // About two seconds in which a window that shows up unasked goes away again.
    for (int pass = 0; pass < 20; ++pass) {
        // Tested again on each pass, because the delegate or the environment may have gone, or the
        // user may have asked for settings, during the sleep.
        if (!self || token.isCancelled() || env.gone() || self->m_settingsIsWanted)
            co_return;
        // Hides before sleeping, so a window that is already up goes at once and not 100 ms later.
        self->hideUnwantedSettingsWindow();
        Clock* clock = &self->m_env.clock();
        co_await clock->sleep(Milliseconds(100), token);
    }
}

} // namespace bl
