/*
 * Builds the paths of the app's files and folders from two roots, one for data and one for caches.
 * The path functions only compose strings; ensureDirectories is what creates folders. As the roots
 * are worked out on each call, a changed variable moves later results, and so does a changed
 * current folder when the variable holds a relative path.
 */
#include "core/stores/app_paths.h"

#include "base/files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace bl::AppPaths {

namespace {

    // The name is appended only to the standard location. With the current folder "/work", a
    // variable set to "data/../box" gives "/work/box".
    QString root(const char* variable, QStandardPaths::StandardLocation base, const QString& name)
    {
        // A set but empty variable is a path too: it resolves to the current folder.
        if (qEnvironmentVariableIsSet(variable))
            return QDir::cleanPath(QDir::current().absoluteFilePath(qEnvironmentVariable(variable)));
        return QDir(QStandardPaths::writableLocation(base)).filePath(name);
    }

    QString under(const QString& folder, QStringView name) { return QDir(folder).filePath(name.toString()); }

} // namespace

QString supportDirectory() { return root("NOTCH_SUPPORT_DIR", QStandardPaths::GenericDataLocation, u"Brightledger"_s); }

QString cachesDirectory()
{
    return root("NOTCH_CACHE_DIR", QStandardPaths::GenericCacheLocation, bundleIdentifier.toString());
}

QString settingsFile() { return under(supportDirectory(), u"settings.json"); }
QString layoutFile() { return under(supportDirectory(), u"layout.json"); }
QString alertsFile() { return under(supportDirectory(), u"alerts.json"); }
QString sessionFile() { return under(supportDirectory(), u"session.json"); }
QString pendingAuthFile() { return under(supportDirectory(), u"pending-auth.json"); }
QString metricsDirectory() { return under(supportDirectory(), u"metrics"); }
QString connectorsDirectory() { return under(supportDirectory(), u"connectors"); }
QString logsDirectory() { return under(supportDirectory(), u"logs"); }
QString pluginLogsDirectory() { return under(logsDirectory(), u"plugins"); }
QString customAppLogsDirectory() { return under(logsDirectory(), u"custom-apps"); }
QString metricsCacheDirectory() { return under(cachesDirectory(), u"metrics"); }
QString updatesDirectory() { return under(cachesDirectory(), u"Updates"); }

std::optional<QString> ensureDirectories()
{
    // Parents come before their children, as with logs and its two subfolders. The cache root has
    // no entry of its own, so it has to come into being as the parent of the metrics cache.
    const QString folders[] = {
        supportDirectory(),
        metricsDirectory(),
        connectorsDirectory(),
        logsDirectory(),
        pluginLogsDirectory(),
        customAppLogsDirectory(),
        metricsCacheDirectory(),
        updatesDirectory(),
    };
    for (const QString& folder : folders) {
        // Folders created before the failure are left in place.
        if (!ensurePrivateFolder(folder))
            return u"cannot create folder %1"_s.arg(folder);
    }
    return std::nullopt;
}

} // namespace bl::AppPaths
