#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace bl {

// What the updater reads of a build's "Info.json" (in the install folder's share/brightledger/).
struct AppInfo {
    QString version; // "CFBundleShortVersionString", "0.0.0" when missing or not text
    qint64 build = 0; // "CFBundleVersion" as a decimal integer, 0 when it is not one
    QByteArray publicKey; // "BLUpdatePublicKey": the raw Ed25519 key updates must be signed with; empty when absent

    static AppInfo fromJson(const QJsonObject& info);
};

// Relative to an install folder (the prefix holding bin/ and share/brightledger/).
inline constexpr QStringView infoJsonPath = u"share/brightledger/Info.json";
// The application's executable, relaunched after an update.
inline constexpr QStringView executablePath = u"bin/brightledger";

// The Info.json object of an install folder, or nothing when it is missing or not an object.
std::optional<QJsonObject> readInfoJson(const QString& installFolder);

// The install folder of the running process: the parent of the executable's bin/ folder.
QString runningInstallFolder();

} // namespace bl
