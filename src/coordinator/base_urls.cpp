/*
 * Picks each service's address from the install's settings, falling back to the built-in origin
 * when the entry cannot be used.
 */
#include "coordinator/base_urls.h"

#include "core/stores/service_origins.h"
#include "updater/helper/app_info.h"

#include <QJsonValue>

namespace bl::BaseURLs {

QUrl read(const QJsonObject& info, QStringView key, QStringView fallback)
{
    const QJsonValue value = info.value(key);
    if (value.isString()) {
        const QString text = value.toString();
        // Strict parsing refuses malformed text, which Qt's default tolerant mode would try to
        // repair, so such an entry gets the fallback.
        const QUrl url(text, QUrl::StrictMode);
        if (!text.isEmpty() && url.isValid())
            return url;
    }
    return QUrl(fallback.toString());
}

QUrl apiBaseURL(const QJsonObject& info) { return read(info, apiKey, ServiceOrigins::api); }

QUrl assetsBaseURL(const QJsonObject& info) { return read(info, assetsKey, ServiceOrigins::assets); }

QUrl siteBaseURL(const QJsonObject& info) { return read(info, siteKey, ServiceOrigins::site); }

QJsonObject readInfo(const QString& installFolder) { return readInfoJson(installFolder).value_or(QJsonObject()); }

} // namespace bl::BaseURLs
