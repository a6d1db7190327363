#pragma once

#include "base/clock.h"
#include "base/delayed_call.h"
#include "core/records/app_settings.h"

#include <QObject>
#include <QString>

#include <functional>

namespace bl {

// Owns settings.json: loads it once, hands out copies, applies changes and saves 0.5 s after the
// last change (a newer change cancels the pending save). Lives on the main thread.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    static constexpr Milliseconds saveDelay { 500 };

    // Loads the file; a missing, unreadable or unparsable file gives the defaults. Writes nothing.
    SettingsStore(QString url, Clock& clock, QObject* parent = nullptr);

    const QString& url() const { return m_url; }

    AppSettings current() const { return m_settings; }
    // Applies the mutation in place, then schedules a save (even when nothing changed).
    void update(const std::function<void(AppSettings&)>& mutation);
    // Cancels the pending save and schedules a new one of the settings as they are now.
    void scheduleSave() { m_saveTask.schedule(); }
    // Cancels the pending save and writes the current settings before returning.
    void flush();

    // Pretty-printed with sorted keys, atomically, owner-only. A failure is logged; the settings in
    // memory stay authoritative and the next save tries again.
    static void write(const AppSettings& settings, const QString& url);

private:
    QString m_url;
    AppSettings m_settings;
    DelayedCall m_saveTask;
};

} // namespace bl
