/*
 * Reads, writes and hashes the icon a custom app declares, and finds the image on disk when the
 * icon is a file. The variant holds exactly one kind, and the "type" text in the JSON decides
 * which. Reading does not touch the disk; a file name is checked only when fileURL is called.
 */
#include "core/records/custom_app_icon.h"

#include "base/files.h"

#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>

#include <sys/stat.h>

namespace bl {

using namespace Qt::StringLiterals;

std::optional<QString> CustomAppIcon::fileURL(const QString& folder) const
{
    const auto* file = std::get_if<File>(&value);
    if (!file || file->name.isEmpty())
        return std::nullopt;
    const QString& name = file->name;
    // The name must be a single entry directly in the folder, so "icons/a.png" is refused. A NUL
    // would cut the name short when it reaches the system as a C string.
    if (name.contains(u'/') || name == u"."_s || name == u".."_s || name.contains(QChar(0)))
        return std::nullopt;

    const QString location = QDir(folder).filePath(name);
    if (!isInsideFolder(folder, location))
        return std::nullopt;
    // Checked on the resolved path: a link to a regular file inside the folder is fine, but a
    // FIFO or device would block or stream forever when the icon is read.
    const QByteArray resolved = QFile::encodeName(QFileInfo(location).canonicalFilePath());
    // The keyword `struct` is needed because stat is also the name of a function. For a missing
    // file the resolved path is empty, so the call fails and there is no result.
    struct stat info { };
    if (::stat(resolved.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return location;
}

CustomAppIcon CustomAppIcon::fromJson(const JsonReader& r)
{
    const QString type = r.string(u"type");
    if (type == u"symbol")
        return { Symbol { r.string(u"name"), r.optString(u"tint") } };
    if (type == u"emoji")
        return { Emoji { r.string(u"value") } };
    if (type == u"app")
        return { App { r.string(u"appId") } };
    if (type == u"file")
        return { File { r.string(u"path") } };
    // Only the kind is remembered, not the original type or its fields, so writing this icon back
    // gives just "unknown".
    return { Unknown {} };
}

QJsonObject CustomAppIcon::toJson() const
{
    QJsonObject o;
    if (const auto* symbol = std::get_if<Symbol>(&value)) {
        o.insert(u"type"_s, u"symbol"_s);
        o.insert(u"name"_s, symbol->name);
        putOptional(o, u"tint"_s, symbol->tint);
    } else if (const auto* emoji = std::get_if<Emoji>(&value)) {
        o.insert(u"type"_s, u"emoji"_s);
        o.insert(u"value"_s, emoji->value);
    } else if (const auto* app = std::get_if<App>(&value)) {
        o.insert(u"type"_s, u"app"_s);
        o.insert(u"appId"_s, app->id);
    } else if (const auto* file = std::get_if<File>(&value)) {
        o.insert(u"type"_s, u"file"_s);
        o.insert(u"path"_s, file->name);
    } else {
        o.insert(u"type"_s, u"unknown"_s);
    }
    return o;
}

size_t qHash(const CustomAppIcon& icon, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // The kind goes in first, so an emoji and an app with the same text start from different
    // seeds. For `Unknown` it is the only input.
    seed = combine(seed, icon.value.index());
    if (const auto* symbol = std::get_if<CustomAppIcon::Symbol>(&icon.value)) {
        seed = combine(seed, symbol->name);
        // Hashing whether a tint exists separates an absent tint from an empty one, which equality
        // also tells apart.
        seed = combine(seed, symbol->tint.has_value());
        if (symbol->tint)
            seed = combine(seed, *symbol->tint);
    } else if (const auto* emoji = std::get_if<CustomAppIcon::Emoji>(&icon.value)) {
        seed = combine(seed, emoji->value);
    } else if (const auto* app = std::get_if<CustomAppIcon::App>(&icon.value)) {
        seed = combine(seed, app->id);
    } else if (const auto* file = std::get_if<CustomAppIcon::File>(&icon.value)) {
        seed = combine(seed, file->name);
    }
    return seed;
}

} // namespace bl
