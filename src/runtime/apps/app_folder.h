#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace bl {

// Custom apps and metric plugins are folders the user drops in: reading them must neither leave
// the folder nor stall a reload. Files larger than this are refused.
inline constexpr qint64 kMaxAppFileBytes = 16 * 1024 * 1024;

// The bytes of the regular file `relativePath` names inside `folder`, or nullopt. Refused: an
// absolute path, a ".." component, a path that resolves (through links) outside the folder,
// anything but a regular file, and files over kMaxAppFileBytes. Subfolders are fine.
std::optional<QByteArray> readAppFile(const QString& folder, const QString& relativePath);

// Where readAppFile reads: the path with its links resolved, once the path's rules are met; nothing
// otherwise, and for a file that does not exist. Says nothing of the kind or size of the file.
std::optional<QString> resolveAppFile(const QString& folder, const QString& relativePath);

// A text from an app's folder or manifest as a message shows it: control characters written as
// "\u0000", and a text longer than kShownTextLength shortened to its start and end around "…".
inline constexpr qsizetype kShownTextLength = 120;
QString shownText(const QString& text);

// The user-facing reason for a manifest.json that failed to decode, shared by apps and plugins.
QString manifestErrorMessage(const std::exception& error);

// A reason of folder loading: the entry script as the manifest writes it, then " is missing.".
QString missingEntryReason(const QString& entry);

} // namespace bl
