/*
 * Keeps the settings in memory, loaded once at construction, and writes them to disk after a delay
 * or at once through flush. The delayed call reads m_settings when it runs, so it saves the latest
 * state.
 */
#include "core/stores/settings_store.h"

#include "base/files.h"

namespace bl {

SettingsStore::SettingsStore(QString url, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_saveTask(
          clock, saveDelay, [this] { write(m_settings, m_url); }, QStringLiteral("settings save"))
{
    if (const auto bytes = readFile(m_url))
        m_settings = decodeOr(*bytes, AppSettings {}, AppSettings::fromJson);
}

void SettingsStore::update(const std::function<void(AppSettings&)>& mutation)
{
    mutation(m_settings);
    scheduleSave();
}

void SettingsStore::flush()
{
    // Otherwise the pending call would write the file a second time.
    m_saveTask.cancel();
    write(m_settings, m_url);
}

void SettingsStore::write(const AppSettings& settings, const QString& url)
{
    // saveFile creates the parent folder (0700) and replaces the file in one step.
    saveFile(url, toJsonBytes(settings.toJson(), QJsonDocument::Indented));
}

} // namespace bl
