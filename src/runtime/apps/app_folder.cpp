#include "runtime/apps/app_folder.h"

#include "base/files.h"
#include "base/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace bl {

using namespace Qt::StringLiterals;

namespace {

    namespace fs = std::filesystem;

    bool isWithin(const fs::path& root, const fs::path& path)
    {
        const auto [end, _] = std::ranges::mismatch(root, path);
        return end == root.end();
    }

} // namespace

std::optional<QString> linkLeadingOutside(const QString& folder)
{
    std::error_code error;
    const fs::path root = fs::canonical(fs::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        return std::nullopt; // nothing to read through either
    // Links are looked at, never followed, so a link to a folder cannot lead the walk away.
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        if (!walk->is_symlink(error))
            continue;
        const fs::path link = walk->path();
        const fs::path target = fs::read_symlink(link, error);
        if (error)
            break;
        // Where it leads now, and, should its target not exist yet, where it would.
        fs::path leadsTo = fs::weakly_canonical(link.parent_path() / target, error);
        if (error)
            leadsTo = (link.parent_path() / target).lexically_normal();
        error.clear();
        if (!isWithin(root, leadsTo)) {
            const QString relative = QFile::decodeName(link.lexically_relative(root).c_str());
            return relative + u" is a link that leads outside the app's folder."_s;
        }
    }
    return std::nullopt;
}

std::optional<QString> resolveAppFile(const QString& folder, const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(u'/') || relativePath.contains(QChar(0)))
        return std::nullopt;
    if (relativePath.split(u'/').contains(u".."_s))
        return std::nullopt;
    const QString location = QDir(folder).filePath(relativePath);
    if (!isInsideFolder(folder, location))
        return std::nullopt;
    // The resolved path: what was checked to be inside is what gets read.
    const QString resolved = QFileInfo(location).canonicalFilePath();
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
