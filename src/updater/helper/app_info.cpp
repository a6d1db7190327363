/*
 * Reads a build's Info.json and reduces it to the version, build number and key the updater works
 * with, putting a default in place of each value that is missing or of the wrong type.
 */
#include "updater/helper/app_info.h"

#include "base/files.h"
#include "base/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace bl {

AppInfo AppInfo::fromJson(const QJsonObject& info)
{
    AppInfo a;
    const QJsonValue version = info.value(u"CFBundleShortVersionString");
    a.version = version.isString() ? version.toString() : u"0.0.0"_s;
    const QJsonValue build = info.value(u"CFBundleVersion");
    if (build.isString())
        a.build = parseDecimalInteger(build.toString()).value_or(0);
    const QJsonValue key = info.value(u"BLUpdatePublicKey");
    // fromBase64 skips characters outside the alphabet instead of failing, so a damaged text still
    // gives some bytes; verifyCodeSignature refuses any key that is not 32 bytes long.
    if (key.isString())
        a.publicKey = QByteArray::fromBase64(key.toString().toLatin1());
    return a;
}

std::optional<QJsonObject> readInfoJson(const QString& installFolder)
{
    const std::optional<QByteArray> bytes = readFile(QDir(installFolder).filePath(infoJsonPath.toString()), 1 << 20);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// cleanPath drops the ".." by text alone: "/opt/app/bin/.." becomes "/opt/app".
QString runningInstallFolder() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/.."_s); }

} // namespace bl
