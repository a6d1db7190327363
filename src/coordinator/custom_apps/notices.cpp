/*
 * Turns each batch of plugins or apps that a registry reports as new into one banner. The
 * callbacks set by installNoticeCallbacks lead to the announce methods, which gather ids and
 * names, build a single alert and pass it to showNotice. The settings are read only there, at the
 * moment of showing, so a changed banner or sound setting applies to the next notice. An empty
 * batch ends before an alert is built.
 */
#include "coordinator/custom_apps/custom_apps_coordinator.h"

#include "coordinator/environment/app_environment.h"

#include "core/logic/iso8601.h"
#include "core/records/alert_sound_player.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    QString noticeTitle(qsizetype count)
    {
        // One gives "New widget added" and 3 gives "3 new widgets added"; zero takes the plural
        // form too.
        return count == 1 ? u"New widget added"_s : QString::number(count) + u" new widgets added"_s;
    }

    // Names in the order received.
    QString noticeBody(const QStringList& names)
    {
        // Goes by the number of names, not by the title's count: one app with 3 metrics gets the
        // title "3 new widgets added" above a body worded for one name.
        if (names.size() == 1)
            return names.constFirst() + u" — enable it in Settings to start it."_s;
        return names.join(u", "_s) + u" — enable them in Settings."_s;
    }

    // Sorted for the id only.
    QString noticeID(const QString& prefix, QStringList ids)
    {
        // The list is a by-value copy, so the caller's order stays. Ids found as b, a or as a, b
        // both give the prefix followed by "a-b", so the same batch always has the same notice id.
        std::sort(ids.begin(), ids.end());
        return prefix + ids.join(u'-');
    }

    NotchAlert notice(QString id, QString provider, QString title, QString body, const Clock& clock)
    {
        NotchAlert alert;
        alert.id = std::move(id);
        alert.seq = 0;
        alert.provider = std::move(provider);
        alert.typeId = u"plugin_added"_s;
        alert.severity = AlertSeverity::info;
        alert.title = std::move(title);
        alert.body = std::move(body);
        alert.occurredAt = ISO8601::format(clock.now());
        alert.createdAt = ISO8601::format(clock.now());
        alert.read = false;
        alert.alert = true;
        return alert;
    }

    template <class Item> QString providerOf(const QList<Item>& added)
    {
        // Only a batch of one can name a provider; several items, a missing manifest or a manifest
        // without an appId all fall back to "custom".
        if (added.size() != 1 || !added.constFirst().manifest)
            return u"custom"_s;
        return added.constFirst().manifest->appId.value_or(u"custom"_s);
    }

} // namespace

CustomAppsCoordinator::CustomAppsCoordinator(AppEnvironment& env, CancelToken lifetime, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_lifetime(std::move(lifetime))
{
}

void CustomAppsCoordinator::announceNewPlugins(const QList<LoadedPlugin>& added)
{
    if (added.isEmpty())
        return;
    QStringList ids;
    QStringList names;
    for (const LoadedPlugin& plugin : added) {
        ids.append(plugin.id);
        names.append(plugin.displayName());
    }
    showNotice(notice(noticeID(u"plugin-added-"_s, ids), providerOf(added), noticeTitle(added.size()),
        noticeBody(names), m_env.clock()));
}

void CustomAppsCoordinator::announceNewConnectors(const QList<LoadedConnector>& added)
{
    if (added.isEmpty())
        return;
    QStringList ids;
    QStringList names;
    qsizetype metrics = 0; // the widgets they offer, not the apps
    for (const LoadedConnector& app : added) {
        ids.append(app.id);
        names.append(app.displayName());
        metrics += app.metricCount();
    }
    showNotice(notice(noticeID(u"connector-added-"_s, ids), providerOf(added), noticeTitle(metrics), noticeBody(names),
        m_env.clock()));
}

void CustomAppsCoordinator::installNoticeCallbacks()
{
    // Weakly: the registries belong to the coordinator, but a reload may be queued past its end.
    m_env.plugins().setOnAdded([self = QPointer(this)](const QList<LoadedPlugin>& added) {
        if (self)
            self->announceNewPlugins(added);
    });
    m_env.connectors().setOnAdded([self = QPointer(this)](const QList<LoadedConnector>& added) {
        if (self)
            self->announceNewConnectors(added);
    });
}

void CustomAppsCoordinator::showNotice(const NotchAlert& notice)
{
    const AppSettings& settings = m_env.preferences().settings();
    // A duration below one second counts as banners off. The return comes before the sound, so no
    // sound plays without its banner.
    if (!settings.alertBannersEnabled || settings.alertBannerSeconds < 1)
        return;
    m_env.sounds().play(settings.alertSound);
    m_env.notch().showBanner(notice, false, double(settings.alertBannerSeconds));
}

} // namespace bl
