#pragma once

#include "base/clock.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace bl {

// The daily log file: "app-<yyyy-MM-dd>.log" per UTC day in one folder, lines
// "<UTC time with ms>  [<category>] <message>". Opening a day's file (first write of the process
// or of a UTC day) deletes "app-*" files older than five days and empties the day's file when it
// has grown past 2 MiB. Lives on the main thread: each write runs to completion.
class LogFile : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumAgeSeconds = 432'000;
    static constexpr qint64 maximumSize = 2'097'152;

    // Opens nothing until the first write.
    LogFile(QString directory, Clock& clock, QObject* parent = nullptr);
    ~LogFile() override;

    const QString& directory() const { return m_directory; }

    // Path of today's file.
    QString currentURL() const;

    // Appends one line; never fails to the caller. A failure goes to the "api" system logger and
    // the line is dropped. Credentials in the message are masked before it reaches the disk.
    void write(const QString& category, const QString& message);

    // Masks bearer tokens, "sk-" keys and api-key, token and secret query values. Pure; any thread.
    static QString redact(QString text);

private:
    QString dayString() const;
    QString fileFor(const QString& day) const;
    std::optional<QString> appendLine(const QByteArray& line);
    std::optional<QString> openHandle();
    void prune(const QString& day);

    QString m_directory;
    Clock& m_clock;
    std::unique_ptr<QFile> m_handle;
    std::optional<QString> m_openedFor;
};

} // namespace bl
