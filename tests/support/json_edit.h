#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace bl::test {

// `object` with `key` set to `value`; an undefined value removes the key.
inline QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace bl::test
