#include "core/settings_store.h"

#include "base/files.h"

namespace bl {

namespace {

    // Runs off the store with its own copy; a cancel while sleeping writes nothing.
    QCoro::Task<void> delayedSave(AppSettings copy, QString url, Clock* clock, CancelToken token)
    {
        const bool slept = co_await sleepFor(*clock, SettingsStore::saveDelay, token);
        if (!slept || token.isCancelled())
            co_return;
        SettingsStore::write(copy, url);
    }

} // namespace

SettingsStore::SettingsStore(QString url, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_clock(clock)
{
    if (const auto bytes = readFile(m_url))
        m_settings = decodeOr(*bytes, AppSettings {}, AppSettings::fromJson);
}

QCoro::Task<AppSettings> SettingsStore::current()
{
    // QCoro moves from an lvalue handed to co_return: return a copy, never the member itself.
    AppSettings copy = m_settings;
    co_return copy;
}

QCoro::Task<void> SettingsStore::update(std::function<void(AppSettings&)> mutation)
{
    mutation(m_settings);
    startSave();
    co_return;
}

QCoro::Task<void> SettingsStore::scheduleSave()
{
    startSave();
    co_return;
}

QCoro::Task<void> SettingsStore::flush()
{
    m_saveTask.cancel();
    write(m_settings, m_url);
    co_return;
}

void SettingsStore::startSave()
{
    m_saveTask.start([copy = m_settings, url = m_url, clock = &m_clock](
                         CancelToken token) { return delayedSave(copy, url, clock, std::move(token)); },
        QStringLiteral("settings save"));
}

void SettingsStore::write(const AppSettings& settings, const QString& url)
{
    // writeFileAtomically creates the parent folder (0700) and replaces the file in one step.
    (void)writeFileAtomically(url, toJsonBytes(settings.toJson(), QJsonDocument::Indented));
}

} // namespace bl
