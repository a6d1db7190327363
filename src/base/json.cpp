#include "base/json.h"

namespace bl {

namespace {

    QString typeName(const QJsonValue& v)
    {
        switch (v.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("a Boolean");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        case QJsonValue::Undefined:
            break;
        }
        return QStringLiteral("absent");
    }

} // namespace

DecodingError::DecodingError(QString path, QString message, Kind kind, QStringList codingKeys)
    : std::runtime_error((path.isEmpty() ? message : path + QStringLiteral(": ") + message).toStdString())
    , m_path(std::move(path))
    , m_message(std::move(message))
    , m_kind(kind)
    , m_codingKeys(std::move(codingKeys))
{
}

QString DecodingError::description() const
{
    return m_path.isEmpty() ? m_message : m_path + QStringLiteral(": ") + m_message;
}

JsonReader::JsonReader(QJsonValue value, QString path)
    : m_value(std::move(value))
    , m_path(std::move(path))
{
}

JsonReader JsonReader::parse(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError({}, QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (doc.isObject())
        return JsonReader(doc.object());
    if (doc.isArray())
        return JsonReader(doc.array());
    throw DecodingError({}, QStringLiteral("empty document"));
}

void JsonReader::fail(const QString& message) const { fail(message, DecodingError::Kind::unreadable); }

void JsonReader::fail(const QString& message, DecodingError::Kind kind) const
{
    throw DecodingError(m_path, message, kind, m_keys);
}

namespace {
    [[noreturn]] void typeMismatch(const JsonReader& r, const char* expected)
    {
        if (r.value().isUndefined())
            r.fail(QStringLiteral("required value is absent"), DecodingError::Kind::missingKey);
        r.fail(QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), typeName(r.value())),
            r.value().isNull() ? DecodingError::Kind::missingValue : DecodingError::Kind::wrongType);
    }
} // namespace

QJsonObject JsonReader::object() const
{
    if (!m_value.isObject())
        typeMismatch(*this, "an object");
    return m_value.toObject();
}

QJsonArray JsonReader::array() const
{
    if (!m_value.isArray())
        typeMismatch(*this, "an array");
    return m_value.toArray();
}

QString JsonReader::string() const
{
    if (!m_value.isString())
        typeMismatch(*this, "a string");
    return m_value.toString();
}

qint64 JsonReader::integer() const
{
    if (!m_value.isDouble())
        typeMismatch(*this, "an integer");
    // toInteger is exact for 64-bit integers and gives the default for a fractional number.
    const qint64 i = m_value.toInteger(0);
    if (i == 0 && m_value.toDouble() != 0.0)
        fail(QStringLiteral("expected an integer, found %1").arg(m_value.toDouble()));
    return i;
}

double JsonReader::number() const
{
    if (!m_value.isDouble())
        typeMismatch(*this, "a number");
    return m_value.toDouble();
}

bool JsonReader::boolean() const
{
    if (!m_value.isBool())
        typeMismatch(*this, "a Boolean");
    return m_value.toBool();
}

bool JsonReader::has(QStringView key) const
{
    if (!m_value.isObject())
        typeMismatch(*this, "an object");
    const QJsonValue v = m_value.toObject().value(key);
    return !v.isUndefined() && !v.isNull();
}

JsonReader JsonReader::at(QStringView key) const
{
    const QJsonObject o = object();
    const QString childPath = m_path.isEmpty() ? key.toString() : m_path + u'.' + key.toString();
    JsonReader child(o.value(key), childPath);
    child.m_keys = m_keys;
    child.m_keys.append(key.toString());
    return child;
}

JsonReader JsonReader::at(qsizetype index) const
{
    const QJsonArray a = array();
    JsonReader child(a.at(index), m_path + u'[' + QString::number(index) + u']');
    child.m_keys = m_keys;
    child.m_keys.append(QStringLiteral("Index ") + QString::number(index));
    return child;
}

std::optional<QString> JsonReader::optString(QStringView key) const
{
    if (!has(key))
        return std::nullopt;
    return string(key);
}

std::optional<qint64> JsonReader::optInteger(QStringView key) const
{
    if (!has(key))
        return std::nullopt;
    return integer(key);
}

std::optional<double> JsonReader::optNumber(QStringView key) const
{
    if (!has(key))
        return std::nullopt;
    return number(key);
}

std::optional<bool> JsonReader::optBoolean(QStringView key) const
{
    if (!has(key))
        return std::nullopt;
    return boolean(key);
}

QByteArray toJsonBytes(const QJsonObject& object, QJsonDocument::JsonFormat format)
{
    return QJsonDocument(object).toJson(format);
}

QByteArray toJsonBytes(const QJsonArray& array, QJsonDocument::JsonFormat format)
{
    return QJsonDocument(array).toJson(format);
}

} // namespace bl
