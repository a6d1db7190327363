/*
 * Builds manifests for apps and plugins as JSON objects and puts them on disk for tests. The
 * manifests come back by value, so a test can change or remove a key before it hands one to
 * writeAppFolder. That function lays out a folder through writeBytes, taking the name of the entry
 * file from the manifest itself, and readBack fetches the bytes of a file for comparison.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace bl::test {

// A manifest that decodes, with one metric and one credential field.
inline QJsonObject appManifest(const QString& id)
{
    using namespace Qt::StringLiterals;
    const QJsonObject metric { { u"id"_s, u"mrr"_s }, { u"label"_s, u"Monthly revenue"_s },
        { u"shortLabel"_s, u"MRR"_s }, { u"unit"_s, u"currency"_s },
        { u"shape"_s, QJsonObject { { u"kind"_s, u"scalar"_s } } }, { u"methodology"_s, u"Sum of plans"_s } };
    const QJsonObject field { { u"key"_s, u"token"_s }, { u"label"_s, u"Token"_s }, { u"type"_s, u"secret"_s },
        { u"required"_s, true } };
    // The display name is derived from the id: "x" gives "App x". The entry value also decides
    // which file writeAppFolder creates.
    return { { u"schemaVersion"_s, 1 }, { u"id"_s, id }, { u"name"_s, u"App "_s + id }, { u"description"_s, u"d"_s },
        { u"auth"_s, QJsonArray { field } }, { u"allowedHosts"_s, QJsonArray { u"api.example.com"_s } },
        { u"metrics"_s, QJsonArray { metric } }, { u"refreshIntervalSeconds"_s, 900 }, { u"timeoutMs"_s, 5000 },
        { u"entry"_s, u"index.mjs"_s }, { u"createdAt"_s, u"2026-01-01"_s }, { u"updatedAt"_s, u"2026-01-02"_s } };
}

// A metric plugin's manifest that decodes, with two secrets (the second one optional).
inline QJsonObject pluginManifest(const QString& name)
{
    using namespace Qt::StringLiterals;
    const QJsonObject format { { u"decimals"_s, 0 }, { u"compact"_s, true }, { u"prefix"_s, u""_s },
        { u"suffix"_s, u""_s } };
    // The two secrets differ in shape as well: only the optional one has a help text.
    const QJsonArray secrets { QJsonObject {
                                   { u"key"_s, u"token"_s }, { u"label"_s, u"Token"_s }, { u"required"_s, true } },
        QJsonObject { { u"key"_s, u"team"_s }, { u"label"_s, u"Team"_s }, { u"help"_s, u"Optional"_s },
            { u"required"_s, false } } };
    // The id stays "stars" whatever name is passed, so two plugins made here differ by name alone
    // unless the caller replaces the id.
    return { { u"schemaVersion"_s, 1 }, { u"id"_s, u"stars"_s }, { u"name"_s, name }, { u"shortLabel"_s, u"Stars"_s },
        { u"description"_s, u"d"_s }, { u"unit"_s, u"count"_s }, { u"format"_s, format },
        { u"granularities"_s, QJsonArray { u"day"_s } }, { u"supportsSeries"_s, true },
        { u"refreshIntervalSeconds"_s, 3600 }, { u"secrets"_s, secrets }, { u"allowedHosts"_s, QJsonArray {} },
        { u"timeoutMs"_s, 10000 }, { u"entry"_s, u"index.mjs"_s }, { u"createdAt"_s, u"c"_s },
        { u"updatedAt"_s, u"u"_s } };
}

// Creates missing parent folders and replaces an existing file. Empty `bytes` still create a file
// and count as success, since 0 bytes written equals a size of 0.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives nullopt, while an empty one gives an empty array, so a test
// can tell the two apart.
inline std::optional<QByteArray> readBack(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// An app folder `parent/folderName` holding the manifest and (unless `entryBytes` is null) its entry.
inline QString writeAppFolder(const QString& parent, const QString& folderName, const QJsonObject& manifest,
    const QByteArray& entryBytes = QByteArrayLiteral("export default {};\n"))
{
    const QString folder = QDir(parent).filePath(folderName);
    QDir().mkpath(folder);
    writeBytes(QDir(folder).filePath(QStringLiteral("manifest.json")), QJsonDocument(manifest).toJson());
    // A missing entry, or one that is not a string, reads as an empty string; the check below then
    // writes no file for it.
    const QString entry = manifest.value(QStringLiteral("entry")).toString();
    // Null and empty differ here: QByteArray() leaves the entry out, while QByteArray("") creates
    // it with no content. An entry such as "lib/main.mjs" works too, as writeBytes makes the
    // subfolder.
    if (!entryBytes.isNull() && !entry.isEmpty())
        writeBytes(QDir(folder).filePath(entry), entryBytes);
    return folder;
}

} // namespace bl::test
