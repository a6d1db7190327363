#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace bl {

// The three origins the application talks to, from the install's Info.json, so a development
// build points at the local server through its Info.json and nothing else.
namespace BaseURLs {

    inline constexpr QStringView apiKey = u"BLAPIBaseURL";
    inline constexpr QStringView assetsKey = u"BLAssetsBaseURL";
    inline constexpr QStringView siteKey = u"BLAppBaseURL";

    // The text under `key`, unchanged, when it is a string that makes a valid URL; `fallback`
    // otherwise (absent, not a string, empty or malformed).
    QUrl read(const QJsonObject& info, QStringView key, QStringView fallback);

    QUrl apiBaseURL(const QJsonObject& info);
    QUrl assetsBaseURL(const QJsonObject& info);
    QUrl siteBaseURL(const QJsonObject& info);

    // share/brightledger/Info.json of an install folder, read now; empty when missing or unusable.
    QJsonObject readInfo(const QString& installFolder);

} // namespace BaseURLs

} // namespace bl
