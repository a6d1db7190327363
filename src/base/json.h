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
//
// The path is spelled out only when an error needs it: a reader from at() keeps a pointer to its
// parent and a view of the key, so it must not outlive either (read it within the parent's scope,
// as every fromJson does).
class JsonReader {
public:
    explicit JsonReader(QJsonValue value, QString path = {});

    // Parses a document; text that is not JSON throws DecodingError.
    static JsonReader parse(const QByteArray& bytes);

    QJsonValue value() const;
    QString path() const;
    bool isNull() const
    {
        const QJsonValue::Type t = type();
        return t == QJsonValue::Null || t == QJsonValue::Undefined;
    }

    [[noreturn]] void fail(const QString& message) const;
    [[noreturn]] void fail(const QString& message, DecodingError::Kind kind) const;
    // Spelled out, like the path, only when asked (an error needs it).
    QStringList codingKeys() const;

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

    QString string(QStringView key) const;
    qint64 integer(QStringView key) const { return at(key).integer(); }
    double number(QStringView key) const;
    bool boolean(QStringView key) const;

    std::optional<QString> optString(QStringView key) const;
    std::optional<qint64> optInteger(QStringView key) const;
    std::optional<double> optNumber(QStringView key) const;
    std::optional<bool> optBoolean(QStringView key) const;

    // An enumeration: a string is required; one outside the table gives `fallback`.
    template <class E> E enumeration(E fallback) const { return fromRawValue<E>(string()).value_or(fallback); }
    template <class E> E enumeration(QStringView key, E fallback) const { return at(key).enumeration<E>(fallback); }
    template <class E> std::optional<E> optEnumeration(QStringView key, E fallback) const
    {
        const JsonReader member = at(key);
        if (member.isNull())
            return std::nullopt;
        return member.enumeration<E>(fallback);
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
        const JsonReader member = at(key);
        if (member.isNull())
            return std::nullopt;
        return read(member);
    }

    // A list whose elements are read by `read(JsonReader)`; one bad element fails the list.
    template <class F> auto list(F&& read) const -> QList<decltype(read(std::declval<JsonReader>()))>
    {
        const QJsonArray items = array();
        QList<decltype(read(std::declval<JsonReader>()))> out;
        out.reserve(items.size());
        qsizetype index = 0;
        for (auto it = items.constBegin(); it != items.constEnd(); ++it, ++index)
            out.append(read(JsonReader(it, this, index)));
        return out;
    }
    template <class F> auto list(QStringView key, F&& read) const { return at(key).list(std::forward<F>(read)); }
    template <class F>
    auto optList(QStringView key, F&& read) const -> std::optional<decltype(list(std::forward<F>(read)))>
    {
        const JsonReader member = at(key);
        if (member.isNull())
            return std::nullopt;
        return member.list(std::forward<F>(read));
    }

    // Lenient key-by-key reading: an absent key, or one that fails to read, gives `fallback`.
    template <class T, class F> T orDefault(QStringView key, T fallback, F&& read) const
    {
        const JsonReader member = at(key);
        if (member.isNull())
            return fallback;
        try {
            return read(member);
        } catch (const DecodingError&) {
            return fallback;
        }
    }

private:
    // Members and elements are read in place, through the parent's container: no value is copied
    // out of the document unless the record keeps it.
    enum class Source : quint8 { value, member, element };

    JsonReader(QJsonObject::const_iterator member, const JsonReader* parent, QStringView key);
    JsonReader(QJsonArray::const_iterator element, const JsonReader* parent, qsizetype index);
    // A value of its own under a parent: an absent member, an element read by index.
    JsonReader(QJsonValue value, const JsonReader* parent, QStringView key, qsizetype index);

    QJsonValue::Type type() const { return m_type; }
    template <class F> decltype(auto) visit(F&& f) const
    {
        switch (m_source) {
        case Source::member:
            return f(m_member.value());
        case Source::element:
            return f(*m_element);
        default:
            return f(*m_value);
        }
    }
    void takeContainer();
    // True, with the member, when this is an object that has the key.
    bool findMember(QStringView key, QJsonObject::const_iterator& found) const;

    Source m_source = Source::value;
    QJsonValue::Type m_type = QJsonValue::Undefined;
    // Optional, so that a reader that does not use them spends nothing on them.
    std::optional<QJsonValue> m_value; // Source::value; Undefined when absent
    QJsonObject::const_iterator m_member;
    QJsonArray::const_iterator m_element;
    std::optional<QJsonObject> m_object; // the value itself, when it is an object: members are looked up in it
    QString m_root; // the path a reader without parent was given
    const JsonReader* m_parent = nullptr;
    QStringView m_key; // member name under m_parent, or
    qsizetype m_index = -1; // element index under m_parent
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
