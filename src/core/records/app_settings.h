#pragma once

#include "base/json.h"
#include "core/logic/notch_geometry.h"
#include "core/records/alert_sound.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace bl {

// The user's application settings, stored as settings.json. No field is range-checked.
struct AppSettings {
    qint64 schemaVersion = 1;
    NotchDisplayPolicy displayPolicy = NotchDisplayPolicy::builtIn();
    bool showInFullscreen = true;
    bool showMenuBarIcon = false;
    bool launchAtLogin = true;
    qint64 hoverDwellMilliseconds = 0;
    qint64 collapseDelayMilliseconds = 0;
    std::optional<bool> reduceMotionOverride;
    QMap<QString, QString> approvedPlugins; // plugin id -> approved content digest
    QMap<QString, QString> approvedConnectors; // custom-app id -> accepted grant text
    bool checkForUpdatesAutomatically = true;
    qint64 alertBannerSeconds = 4;
    bool alertBannersEnabled = true;
    AlertSound alertSound = AlertSound::none;

    bool operator==(const AppSettings&) const = default;

    // Lenient, key by key: an absent, null or malformed key keeps its default; a dictionary with one
    // value that is not text falls back to empty as a whole. Only a top level that is not an object
    // fails (DecodingError).
    static AppSettings fromJson(const JsonReader& r);
    // `reduceMotionOverride` is left out when unset.
    QJsonObject toJson() const;
};

} // namespace bl
