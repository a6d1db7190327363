#pragma once

#include "base/json.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace bl {

// The feed's description of the newest published build. JSON keys equal the field names.
struct LatestManifest {
    QString version;
    qint64 build = 0;
    QString tag;
    QString publishedAt;
    QString platform;
    QString minimumSystemVersion;
    QString filename;
    QUrl url;
    qint64 size = 0;
    QString sha256;
    std::optional<QUrl> notes;
    bool mandatory = false;

    bool operator==(const LatestManifest&) const = default;

    // Strict: a missing or mistyped key fails the record, and so does a version or file name
    // that could not safely name a folder and a file in the downloads folder.
    static LatestManifest fromJson(const JsonReader& r);
    QJsonObject toJson() const;

    // Whether this build runs here: the platform must be exactly ours, and the running C
    // library's version at least minimumSystemVersion (a minimum that is no version passes).
    bool isCompatible(qint64 major, qint64 minor, qint64 patch) const;
};

// "linux-" and the machine name as `uname -m` gives it ("linux-x86_64").
QString runningPlatform();

// The C library's version as three numbers (glibc 2.36 gives 2, 36, 0).
struct SystemVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
};
SystemVersion runningSystemVersion();

// A version text that can name a folder: parses as a version and holds no "/", "\", NUL, and is
// not "." or "..".
bool isSafeVersionText(const QString& version);
// One plain file name: not empty, no "/", "\" or NUL, not "." or "..".
bool isPlainFileName(const QString& name);

} // namespace bl
