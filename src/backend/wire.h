#pragma once

#include "base/json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

namespace bl::wire {

// Small readers and writers shared by the backend's wire records.

QList<QString> readStrings(const JsonReader& r);
QJsonArray writeStrings(const QList<QString>& strings);

// A JSON object whose values are all strings.
QMap<QString, QString> readStringMap(const JsonReader& r);
QJsonObject writeStringMap(const QMap<QString, QString>& map);

// A URL is carried as its text; text that does not parse as a URL fails the record.
QUrl readUrl(const JsonReader& r);

} // namespace bl::wire
