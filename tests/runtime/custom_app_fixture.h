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
    return { { u"schemaVersion"_s, 1 }, { u"id"_s, id }, { u"name"_s, u"App "_s + id }, { u"description"_s, u"d"_s },
        { u"auth"_s, QJsonArray { field } }, { u"allowedHosts"_s, QJsonArray { u"api.example.com"_s } },
        { u"metrics"_s, QJsonArray { metric } }, { u"refreshIntervalSeconds"_s, 900 }, { u"timeoutMs"_s, 5000 },
        { u"entry"_s, u"index.mjs"_s }, { u"createdAt"_s, u"2026-01-01"_s }, { u"updatedAt"_s, u"2026-01-02"_s } };
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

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
    const QString entry = manifest.value(QStringLiteral("entry")).toString();
    if (!entryBytes.isNull() && !entry.isEmpty())
        writeBytes(QDir(folder).filePath(entry), entryBytes);
    return folder;
}

} // namespace bl::test
