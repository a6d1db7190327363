#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QLoggingCategory>
#include <QString>

#include <optional>

namespace bl {

Q_DECLARE_LOGGING_CATEGORY(lcFiles)

inline constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kPrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Writes through a temporary file and a rename, so readers see the old file or the new one,
// never half of one. Creates missing parent folders (0700). Returns an error text on failure;
// the old file is then untouched.
[[nodiscard]] std::optional<QString> writeFileAtomically(
    const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = kPrivateFile);

// writeFileAtomically for the stores: a failure is logged with the file and the reason, so a full
// disk never loses data without a trace. True when the file was written.
bool saveFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = kPrivateFile);

// Creates the folder and its missing parents with owner-only access; an existing folder is left as it is.
bool ensurePrivateFolder(const QString& path);

// Whole file, or nullopt when it cannot be read.
std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes = -1);

// The whole of a regular file of at most `maxBytes`, or nullopt. Never blocks on a pipe or
// device: those, like folders and anything larger, are refused without being read.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);

// True when `candidate`, resolved through links, lies inside `folder` (also resolved).
bool isInsideFolder(const QString& folder, const QString& candidate);

} // namespace bl
