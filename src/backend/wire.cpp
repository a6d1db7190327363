/*
 * Converts string lists and string maps between JSON and Qt types, and reads URLs, reporting a bad
 * one through the reader's fail.
 */
#include "backend/wire.h"

namespace bl::wire {

QList<QString> readStrings(const JsonReader& r)
{
    return r.list([](const JsonReader& e) { return e.string(); });
}

QJsonArray writeStrings(const QList<QString>& strings) { return QJsonArray::fromStringList(strings); }

QMap<QString, QString> readStringMap(const JsonReader& r)
{
    QMap<QString, QString> map;
    const QJsonObject object = r.object();
    // The object supplies the keys only; values go through the reader, so its own rules for
    // strings apply.
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), r.string(it.key()));
    return map;
}

QJsonObject writeStringMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QUrl readUrl(const JsonReader& r)
{
    const QString text = r.string();
    // Strict mode rejects malformed text that QUrl's default tolerant mode would repair.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        r.fail(QStringLiteral("\"%1\" is not a URL").arg(text));
    return url;
}

} // namespace bl::wire
