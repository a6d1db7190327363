#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <stdexcept>

namespace bl {

// A JSON value that does not have the shape a record expects. `path` is the coding path
// ("results[1].series.points[0].v") so a log line says where the reply went wrong.
class DecodingError : public std::runtime_error {
public:
    // What went wrong, for texts that word each case differently (manifest messages).
    enum class Kind {
        missingKey, // a required key is absent
        missingValue, // a required value is null
        wrongType, // a value of another JSON type
        unreadable, // anything else: not JSON, a value its reader rejects
    };

    DecodingError(QString path, QString message, Kind kind = Kind::unreadable, QStringList codingKeys = {});
    const QString& path() const { return m_path; }
    const QString& message() const { return m_message; }
    QString description() const;
    Kind kind() const { return m_kind; }
    // The keys from the top of the document to the value; an array position reads "Index 0".
    const QStringList& codingKeys() const { return m_codingKeys; }

private:
    QString m_path;
    QString m_message;
    Kind m_kind;
    QStringList m_codingKeys;
};

// Enumerations with raw values specialise these two: rawValue(E) by overload, fromRawValue<E> by
// specialisation. fromRawValue gives no case for a string outside the table; the JSON fallback
// case belongs to the reader.
template <class E> std::optional<E> fromRawValue(QStringView raw) = delete;

// Reads one JSON value, tracking its coding path. The strict accessors throw DecodingError for a
// required key that is absent, null or of the wrong type; the opt* accessors accept absent and
// null but still reject the wrong type.
class JsonReader {
public:
    explicit JsonReader(QJsonValue value, QString path = {});

    // Parses a document; text that is not JSON throws DecodingError.
    static JsonReader parse(const QByteArray& bytes);

    const QJsonValue& value() const { return m_value; }
    const QString& path() const { return m_path; }
    bool isNull() const { return m_value.isNull() || m_value.isUndefined(); }

    [[noreturn]] void fail(const QString& message) const;
    [[noreturn]] void fail(const QString& message, DecodingError::Kind kind) const;
    const QStringList& codingKeys() const { return m_keys; }

    // The value itself.
    QJsonObject object() const;
    QJsonArray array() const;
    QString string() const;
    qint64 integer() const;
    double number() const;
    bool boolean() const;

    // Object members.
    bool has(QStringView key) const; // present and not null
    JsonReader at(QStringView key) const;
    JsonReader at(qsizetype index) const;

    QString string(QStringView key) const { return at(key).string(); }
    qint64 integer(QStringView key) const { return at(key).integer(); }
    double number(QStringView key) const { return at(key).number(); }
    bool boolean(QStringView key) const { return at(key).boolean(); }

    std::optional<QString> optString(QStringView key) const;
    std::optional<qint64> optInteger(QStringView key) const;
    std::optional<double> optNumber(QStringView key) const;
    std::optional<bool> optBoolean(QStringView key) const;

    // An enumeration: a string is required; one outside the table gives `fallback`.
    template <class E> E enumeration(E fallback) const { return fromRawValue<E>(string()).value_or(fallback); }
    template <class E> E enumeration(QStringView key, E fallback) const { return at(key).enumeration<E>(fallback); }
    template <class E> std::optional<E> optEnumeration(QStringView key, E fallback) const
    {
        if (!has(key))
            return std::nullopt;
        return enumeration<E>(key, fallback);
    }
    // An enumeration without fallback: a string outside the table is an error.
    template <class E> E strictEnumeration() const
    {
        const QString raw = string();
        if (auto e = fromRawValue<E>(raw))
            return *e;
        fail(QStringLiteral("unknown value \"%1\"").arg(raw));
    }
    template <class E> E strictEnumeration(QStringView key) const { return at(key).strictEnumeration<E>(); }

    // A nested record read by `read(JsonReader)`.
    template <class F> auto record(QStringView key, F&& read) const { return read(at(key)); }
    template <class F>
    auto optRecord(QStringView key, F&& read) const -> std::optional<decltype(read(std::declval<JsonReader>()))>
    {
        if (!has(key))
            return std::nullopt;
        return read(at(key));
    }

    // A list whose elements are read by `read(JsonReader)`; one bad element fails the list.
    template <class F> auto list(F&& read) const -> QList<decltype(read(std::declval<JsonReader>()))>
    {
        const QJsonArray items = array();
        QList<decltype(read(std::declval<JsonReader>()))> out;
        out.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            out.append(read(at(i)));
        return out;
    }
    template <class F> auto list(QStringView key, F&& read) const { return at(key).list(std::forward<F>(read)); }
    template <class F>
    auto optList(QStringView key, F&& read) const -> std::optional<decltype(list(std::forward<F>(read)))>
    {
        if (!has(key))
            return std::nullopt;
        return at(key).list(std::forward<F>(read));
    }

    // Lenient key-by-key reading: an absent key, or one that fails to read, gives `fallback`.
    template <class T, class F> T orDefault(QStringView key, T fallback, F&& read) const
    {
        if (!has(key))
            return fallback;
        try {
            return read(at(key));
        } catch (const DecodingError&) {
            return fallback;
        }
    }

private:
    QJsonValue m_value;
    QString m_path;
    QStringList m_keys;
};

// Strict file with a fallback: the whole record or, if any of it fails, `fallback`.
template <class T, class F> T decodeOr(const QByteArray& bytes, T fallback, F&& read)
{
    try {
        return read(JsonReader::parse(bytes));
    } catch (const DecodingError&) {
        return fallback;
    }
}

// Writing: absent optionals are left out, never written as null.
template <class T> void putOptional(QJsonObject& object, const QString& key, const std::optional<T>& value)
{
    if (value)
        object.insert(key, QJsonValue(*value));
}
inline void putOptional(QJsonObject& object, const QString& key, const std::optional<qint64>& value)
{
    if (value)
        object.insert(key, QJsonValue(*value));
}
template <class T, class F>
void putOptional(QJsonObject& object, const QString& key, const std::optional<T>& value, F&& write)
{
    if (value)
        object.insert(key, write(*value));
}
template <class T, class F> QJsonArray writeList(const QList<T>& items, F&& write)
{
    QJsonArray out;
    for (const T& item : items)
        out.append(write(item));
    return out;
}

QByteArray toJsonBytes(const QJsonObject& object, QJsonDocument::JsonFormat format = QJsonDocument::Compact);
QByteArray toJsonBytes(const QJsonArray& array, QJsonDocument::JsonFormat format = QJsonDocument::Compact);

} // namespace bl
