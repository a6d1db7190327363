/*
 * Finds and reads files inside an app's folder and words the messages for a folder that cannot be
 * loaded. A read goes through resolveAppFile, which judges the relative path as text first, then
 * where it leads on disk, and hands back the link-free path to read.
 */
#include "runtime/apps/app_folder.h"

#include "base/files.h"
#include "base/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bl {

using namespace Qt::StringLiterals;

QString shownText(const QString& text)
{
    constexpr qsizetype kKept = 40; // at each end of a long text
    // A text of 120 characters stays whole; one of 121 becomes 40 + 1 + 40 = 81.
    const QString shown = text.size() > kShownTextLength ? text.left(kKept) + u'\u2026' + text.right(kKept) : text;
    QString escaped;
    for (const QChar c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            escaped += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
        else
            escaped += c;
    }
    return escaped;
}

std::optional<QString> resolveAppFile(const QString& folder, const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(u'/') || relativePath.contains(QChar(0)))
        return std::nullopt;
    // Whole components are compared: "a..b/c" passes, while "a/../b" is refused even though it
    // would stay inside.
    if (relativePath.split(u'/').contains(u".."_s))
        return std::nullopt;
    const QString location = QDir(folder).filePath(relativePath);
    if (!isInsideFolder(folder, location))
        return std::nullopt;
    // The resolved path: what was checked to be inside is what gets read.
    const QString resolved = QFileInfo(location).canonicalFilePath();
    // canonicalFilePath gives an empty text for a file that does not exist.
    if (resolved.isEmpty())
        return std::nullopt;
    return resolved;
}

std::optional<QByteArray> readAppFile(const QString& folder, const QString& relativePath)
{
    const std::optional<QString> path = resolveAppFile(folder, relativePath);
    if (!path)
        return std::nullopt;
    return readRegularFile(*path, kMaxAppFileBytes);
}

QString manifestErrorMessage(const std::exception& error)
{
    const auto* decoding = dynamic_cast<const DecodingError*>(&error);
    if (!decoding)
        return QString::fromLocal8Bit(error.what());
    const auto quoted = [](const QString& text) { return u'"' + text + u'"'; };
    switch (decoding->kind()) {
    case DecodingError::Kind::missingKey:
        // Names the innermost key alone, where the cases below show the whole dotted path. value()
        // gives an empty text for an empty path, which last() does not allow.
        return u"manifest.json is missing "_s + quoted(decoding->codingKeys().value(decoding->codingKeys().size() - 1))
            + u'.';
    case DecodingError::Kind::wrongType:
        return u"manifest.json has the wrong type for "_s + quoted(decoding->codingKeys().join(u'.')) + u'.';
    case DecodingError::Kind::missingValue:
        return u"manifest.json has no value for "_s + quoted(decoding->codingKeys().join(u'.')) + u'.';
    case DecodingError::Kind::unreadable:
        break;
    }
    return u"manifest.json could not be read."_s;
}

QString missingEntryReason(const QString& entry) { return entry + u" is missing."_s; }

} // namespace bl
