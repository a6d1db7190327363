/*
 * Reads the application settings key by key, replacing what is unusable with a default, and writes
 * them back as one object. Each key goes through orDefault with a small reader for its type, so a
 * failure in one value stays with that key. The defaults come from the member initialisers in
 * AppSettings and are not repeated here. Keys that are not listed are ignored on reading, so
 * saving after a load drops them.
 */
#include "core/records/app_settings.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Throws on the first value that is not text instead of skipping it. The caller's orDefault
    // then discards the partly filled map, so no approval from a damaged dictionary survives.
    QMap<QString, QString> readTextMap(const JsonReader& r)
    {
        const QJsonObject object = r.object();
        QMap<QString, QString> out;
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), r.string(it.key()));
        return out;
    }

    QJsonObject writeTextMap(const QMap<QString, QString>& map)
    {
        QJsonObject out;
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }

    // These give the reader's member functions the shape orDefault expects: a callable that takes
    // the reader of one key's value.
    qint64 readInteger(const JsonReader& r) { return r.integer(); }
    bool readBoolean(const JsonReader& r) { return r.boolean(); }

} // namespace

AppSettings AppSettings::fromJson(const JsonReader& r)
{
    r.object(); // anything but an object fails the whole file
    // An untouched instance that supplies the fallbacks. For example, {"alertBannerSeconds":null}
    // leaves the banner at 4 seconds, while 0 is a proper value and is kept.
    const AppSettings d;
    AppSettings s;
    s.schemaVersion = r.orDefault(u"schemaVersion", d.schemaVersion, readInteger);
    s.displayPolicy = r.orDefault(u"displayPolicy", d.displayPolicy, NotchDisplayPolicy::fromJson);
    s.showInFullscreen = r.orDefault(u"showInFullscreen", d.showInFullscreen, readBoolean);
    s.showMenuBarIcon = r.orDefault(u"showMenuBarIcon", d.showMenuBarIcon, readBoolean);
    s.launchAtLogin = r.orDefault(u"launchAtLogin", d.launchAtLogin, readBoolean);
    s.hoverDwellMilliseconds = r.orDefault(u"hoverDwellMilliseconds", d.hoverDwellMilliseconds, readInteger);
    s.collapseDelayMilliseconds = r.orDefault(u"collapseDelayMilliseconds", d.collapseDelayMilliseconds, readInteger);
    // The boolean is wrapped so that the result has the type of the default, an optional. An
    // explicit false thus stays distinct from no override at all.
    s.reduceMotionOverride = r.orDefault(u"reduceMotionOverride", d.reduceMotionOverride,
        [](const JsonReader& v) { return std::optional(v.boolean()); });
    s.approvedPlugins = r.orDefault(u"approvedPlugins", d.approvedPlugins, readTextMap);
    s.approvedConnectors = r.orDefault(u"approvedConnectors", d.approvedConnectors, readTextMap);
    s.checkForUpdatesAutomatically
        = r.orDefault(u"checkForUpdatesAutomatically", d.checkForUpdatesAutomatically, readBoolean);
    s.alertBannerSeconds = r.orDefault(u"alertBannerSeconds", d.alertBannerSeconds, readInteger);
    s.alertBannersEnabled = r.orDefault(u"alertBannersEnabled", d.alertBannersEnabled, readBoolean);
    // Two fallbacks meet here: text that names no known sound becomes `none` inside the reader,
    // and a value of the wrong type falls back to the default.
    s.alertSound = r.orDefault(
        u"alertSound", d.alertSound, [](const JsonReader& v) { return v.enumeration<AlertSound>(AlertSound::none); });
    return s;
}

QJsonObject AppSettings::toJson() const
{
    QJsonObject o {
        { u"schemaVersion"_s, schemaVersion },
        { u"displayPolicy"_s, displayPolicy.toJson() },
        { u"showInFullscreen"_s, showInFullscreen },
        { u"showMenuBarIcon"_s, showMenuBarIcon },
        { u"launchAtLogin"_s, launchAtLogin },
        { u"hoverDwellMilliseconds"_s, hoverDwellMilliseconds },
        { u"collapseDelayMilliseconds"_s, collapseDelayMilliseconds },
        { u"approvedPlugins"_s, writeTextMap(approvedPlugins) },
        { u"approvedConnectors"_s, writeTextMap(approvedConnectors) },
        { u"checkForUpdatesAutomatically"_s, checkForUpdatesAutomatically },
        { u"alertBannerSeconds"_s, alertBannerSeconds },
        { u"alertBannersEnabled"_s, alertBannersEnabled },
        { u"alertSound"_s, rawValue(alertSound) },
    };
    putOptional(o, u"reduceMotionOverride"_s, reduceMotionOverride);
    return o;
}

} // namespace bl
