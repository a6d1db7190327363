#pragma once

#include <QString>

#include <optional>

namespace bl::AppPaths {

// Also the logging subsystem, the keyring service and the cache folder's name.
inline constexpr QStringView bundleIdentifier = u"com.brightledger.app";

// The two roots. NOTCH_SUPPORT_DIR and NOTCH_CACHE_DIR name the root itself; otherwise the
// XDG data and cache homes. Read from the environment on every call, never cached.
QString supportDirectory();
QString cachesDirectory();

QString settingsFile();
QString layoutFile();
QString alertsFile();
QString sessionFile();
QString pendingAuthFile();
QString metricsDirectory();
QString connectorsDirectory();
QString logsDirectory();
QString pluginLogsDirectory();
QString customAppLogsDirectory();
QString metricsCacheDirectory();
QString updatesDirectory();

// Creates the folder tree (owner-only), in a fixed order. Stops at the first folder that cannot be
// created and returns its error; nullopt when every folder exists afterwards.
std::optional<QString> ensureDirectories();

} // namespace bl::AppPaths
