/*
 * Acts on URLs handed to the application, chosen by host: auth completes a sign-in, connected
 * picks up new connections, settings opens the window. Other hosts have no effect. Network work is
 * spawned, so the loop goes on to the next URL without waiting for its result.
 */
#include "app/app_delegate.h"

#include "coordinator/environment/environment_ref.h"
#include "platform/single_instance.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    Q_LOGGING_CATEGORY(lcRouting, "brightledger.app")
} // namespace

void AppDelegate::routeOpenedURLs(const QList<QUrl>& urls)
{
    // Runs for any list, even one whose URLs are all ignored. A URL that leads to
    // presentSettings() ends the task through m_settingsIsWanted.
    restartSettingsHideTask();
    const QPointer<AppDelegate> self(this);
    for (const QUrl& url : urls) {
        // Whoever launches us chooses the arguments: other schemes are not ours to act on.
        if (url.scheme() != appURLScheme) {
            qCInfo(lcRouting).noquote() << "ignored a URL of scheme" << url.scheme();
            continue;
        }
        const QString host = url.host();
        if (host.isEmpty())
            continue;
        if (host == u"auth"_s) {
            spawn(completeSignIn(self, url), u"sign-in completion"_s);
        } else if (host == u"connected"_s) {
            m_env.connections().connectionCompletedInBrowser();
            spawn(adoptConnectionsTask(self), u"adopt connections"_s);
            // A connect flow that parked the pane brings it back itself once it sees the account.
            const bool flowWaits = m_env.connections().connectFlows().isWaiting();
            // A parked pane returns if there is one, otherwise settings open on the connections
            // pane. With a flow waiting, neither happens.
            if (m_env.notch().hasSuspendedPane() && !flowWaits) {
                m_env.notch().resumePane();
            } else if (!flowWaits) {
                m_env.preferences().showPane(SettingsPane::connections);
                presentSettings();
            }
        } else if (host == u"settings"_s) {
            // For the path "/connections/x" the parts are "connections" and "x", and just the
            // first is looked up. An unknown name keeps the current pane and still opens the
            // window.
            const QStringList components = url.path().split(u'/', Qt::SkipEmptyParts);
            if (!components.isEmpty()) {
                if (const std::optional<SettingsPane> pane = settingsPaneNamed(components.first()))
                    m_env.preferences().showPane(*pane);
            }
            presentSettings();
        }
    }
}

QCoro::Task<void> AppDelegate::adoptConnectionsTask(QPointer<AppDelegate> self)
{
    const EnvironmentRef env(self->m_env);
    const bool adopted = co_await env->connections().adoptNewConnections();
    if (!self || env.gone() || !adopted)
        co_return;
    co_await env->refresher().requestRefresh(true);
}

} // namespace bl
