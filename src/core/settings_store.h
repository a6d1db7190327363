#pragma once

#include "base/clock.h"
#include "base/task.h"
#include "core/app_settings.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace bl {

// Owns settings.json: loads it once, hands out copies, applies changes and saves 0.5 s after the
// last change (a newer change cancels the pending save). A serial executor on the main thread.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    static constexpr Milliseconds saveDelay { 500 };

    // Loads the file; a missing, unreadable or unparsable file gives the defaults. Writes nothing.
    SettingsStore(QString url, Clock& clock, QObject* parent = nullptr);

    const QString& url() const { return m_url; }

    QCoro::Task<AppSettings> current();
    // Applies the mutation in place, then schedules a save (even when nothing changed).
    QCoro::Task<void> update(std::function<void(AppSettings&)> mutation);
    // Cancels the pending save and schedules a new one of the settings as they are now.
    QCoro::Task<void> scheduleSave();
    // Cancels the pending save and writes the current settings before returning.
    QCoro::Task<void> flush();

    // Pretty-printed with sorted keys, atomically, owner-only. Failures are swallowed: the settings
    // in memory stay authoritative and the next save tries again.
    static void write(const AppSettings& settings, const QString& url);

private:
    void startSave();

    QString m_url;
    Clock& m_clock;
    AppSettings m_settings;
    TaskSlot m_saveTask;
};

} // namespace bl
