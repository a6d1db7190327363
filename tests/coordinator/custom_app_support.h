#pragma once

#include "coordinator/environment/app_environment.h"
#include "core/records/widget.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "runtime/custom_app_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>

namespace bl::test {

// A custom-metric widget: "<app>/<metric>" for a custom app's metric, a plugin id alone for a plugin.
inline NotchWidget customWidget(const QString& id, const std::optional<QString>& customMetricID,
    TimeRange range = TimeRange::month, WidgetKind kind = WidgetKind::customMetric)
{
    NotchWidget w;
    w.id = id;
    w.kind = kind;
    w.appId = QStringLiteral("custom");
    w.customMetricId = customMetricID;
    w.range = range;
    w.size = WidgetSize::oneByOne;
    return w;
}

// The app "acme": one credential field "token", the metric "mrr" (a scalar in USD), and the
// given entry script.
inline QJsonObject acmeApp(qint64 timeoutMs = 5000)
{
    using namespace Qt::StringLiterals;
    QJsonObject manifest = appManifest(u"acme"_s);
    QJsonArray metrics = manifest[u"metrics"_s].toArray();
    QJsonObject mrr = metrics[0].toObject();
    mrr[u"currency"_s] = u"USD"_s;
    manifest[u"metrics"_s] = QJsonArray { mrr };
    manifest[u"timeoutMs"_s] = timeoutMs;
    manifest[u"version"_s] = u"2.1.0"_s;
    return manifest;
}

inline const LoadedConnector* installedApp(const AppEnvironment& env, const QString& id)
{
    const QList<LoadedConnector>& apps = env.connectors().connectors();
    const auto found = std::find_if(apps.cbegin(), apps.cend(), [&id](const LoadedConnector& a) { return a.id == id; });
    return found == apps.cend() ? nullptr : &*found;
}

inline const LoadedPlugin* installedPlugin(const AppEnvironment& env, const QString& id)
{
    const QList<LoadedPlugin>& plugins = env.plugins().plugins();
    const auto found
        = std::find_if(plugins.cbegin(), plugins.cend(), [&id](const LoadedPlugin& p) { return p.id == id; });
    return found == plugins.cend() ? nullptr : &*found;
}

// Approves every installed app for what it asks today and every plugin for its content.
inline void approveEverything(AppEnvironment& env)
{
    env.preferences().updateSettings([](AppSettings&) {});
    QMap<QString, QString> apps;
    for (const LoadedConnector& app : env.connectors().connectors())
        apps.insert(app.id, app.grants.serialized());
    QMap<QString, QString> plugins;
    for (const LoadedPlugin& plugin : env.plugins().plugins())
        plugins.insert(plugin.id, plugin.contentHash);
    env.preferences().updateSettings([&](AppSettings& s) {
        s.approvedConnectors = apps;
        s.approvedPlugins = plugins;
    });
}

// A stand-in for the runner script that answers every fetch with `answer`, a JavaScript expression
// over `requests` (the fetch's requests), without running any app. It writes its result line where
// the real script does, behind the run's key.
inline QString scriptedRunner(const QTemporaryDir& dir, const QString& answer)
{
    using namespace Qt::StringLiterals;
    const QString path = dir.filePath(u"scripted-runner.cjs"_s);
    const QString source = uR"(const fs = require('node:fs');
const input = JSON.parse(fs.readFileSync(0, 'utf8'));
const requests = input.requests ?? [];
const answer = %1;
const line = typeof answer === 'string' ? answer : JSON.stringify(answer);
let fd = 1;
try { fs.fstatSync(3); fd = 3; } catch {}
fs.writeSync(fd, input.resultKey + line + '\n');
)"_s.arg(answer);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(source.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace bl::test
