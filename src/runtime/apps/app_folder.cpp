#include "runtime/apps/app_folder.h"

#include "base/files.h"
#include "base/json.h"

#include <QDir>
#include <QFileInfo>

namespace bl {

using namespace Qt::StringLiterals;

std::optional<QByteArray> readAppFile(const QString& folder, const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(u'/') || relativePath.contains(QChar(0)))
        return std::nullopt;
    if (relativePath.split(u'/').contains(u".."_s))
        return std::nullopt;
    const QString location = QDir(folder).filePath(relativePath);
    if (!isInsideFolder(folder, location))
        return std::nullopt;
    // The resolved path: what was checked to be inside is what gets read.
    return readRegularFile(QFileInfo(location).canonicalFilePath(), kMaxAppFileBytes);
}

QString manifestErrorMessage(const std::exception& error)
{
    const auto* decoding = dynamic_cast<const DecodingError*>(&error);
    if (!decoding)
        return QString::fromLocal8Bit(error.what());
    const auto quoted = [](const QString& text) { return u'"' + text + u'"'; };
    switch (decoding->kind()) {
    case DecodingError::Kind::missingKey:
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
