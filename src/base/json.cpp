/*
 * Decodes JSON through a chain of readers that check types as they go. parse() or the public
 * constructor makes the root, and at() makes children that point back to their parent. Each reader
 * notes its value's type once; the strict accessors compare against it and pass a mismatch to
 * typeMismatch(), which throws through fail(). Only then are the path and coding keys built, by
 * walking up the parents. The accessors by key try a direct lookup first and leave failures to
 * at().
 */
#include "base/json.h"

#include <cmath>

namespace bl {

namespace {

    // Keys are short ASCII literals, and an ASCII key is stored as Latin-1: looked up as Latin-1,
    // the search compares bytes instead of converting every key it passes.
    QJsonObject::const_iterator find(const QJsonObject& object, QStringView key)
    {
        // The key is narrowed into a stack buffer of this size. Longer keys, and keys with a
        // character outside ASCII, use the general lookup, which finds the same members.
        constexpr qsizetype shortKey = 64;
        if (key.size() > shortKey)
            return object.constFind(key);
        char latin1[shortKey];
        for (qsizetype i = 0; i < key.size(); ++i) {
            const char16_t c = key[i].unicode();
            if (c >= 0x80)
                return object.constFind(key);
            latin1[i] = char(c);
        }
        return object.constFind(QLatin1StringView(latin1, key.size()));
    }

    // The words carry their article because they complete typeMismatch's sentence: "expected a
    // string, found a number".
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

// The base class is initialised first, so the text for what() is put together before path and
// message are moved from.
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
    , m_root(std::move(path))
{
    takeContainer();
}

JsonReader::JsonReader(QJsonObject::const_iterator member, const JsonReader* parent, QStringView key)
    : m_source(Source::member)
    , m_member(member)
    , m_parent(parent)
    , m_key(key)
{
    takeContainer();
}

JsonReader::JsonReader(QJsonArray::const_iterator element, const JsonReader* parent, qsizetype index)
    : m_source(Source::element)
    , m_element(element)
    , m_parent(parent)
    , m_index(index)
{
    takeContainer();
}

// An index of -1 marks a member, named by `key`; path() and codingKeys() tell the two cases apart
// by it.
JsonReader::JsonReader(QJsonValue value, const JsonReader* parent, QStringView key, qsizetype index)
    : m_value(std::move(value))
    , m_parent(parent)
    , m_key(key)
    , m_index(index)
{
    takeContainer();
}

// Runs in the constructor body because visit() needs the source members set. The object is kept
// for the reader's lifetime: findMember() returns iterators into it, and child readers hold on to
// them.
void JsonReader::takeContainer()
{
    m_type = visit([](const auto& v) { return v.type(); });
    if (m_type == QJsonValue::Object)
        m_object.emplace(visit([](const auto& v) { return v.toObject(); }));
}

QJsonValue JsonReader::value() const
{
    return visit([](const auto& v) { return QJsonValue(v); });
}

// Recurses to the root and adds one step per level: "results", then "results[1]", then
// "results[1].v". An empty root path adds no leading dot.
QString JsonReader::path() const
{
    if (!m_parent)
        return m_root;
    const QString parent = m_parent->path();
    if (m_index >= 0)
        return parent + u'[' + QString::number(m_index) + u']';
    return parent.isEmpty() ? m_key.toString() : parent + u'.' + m_key.toString();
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

// For "results[1].v" this gives "results", "Index 1", "v". A path given to the root reader shows
// up in path() but not here.
QStringList JsonReader::codingKeys() const
{
    if (!m_parent)
        return {};
    QStringList keys = m_parent->codingKeys();
    keys.append(m_index >= 0 ? QStringLiteral("Index ") + QString::number(m_index) : m_key.toString());
    return keys;
}

void JsonReader::fail(const QString& message) const { fail(message, DecodingError::Kind::unreadable); }

void JsonReader::fail(const QString& message, DecodingError::Kind kind) const
{
    throw DecodingError(path(), message, kind, codingKeys());
}

namespace {
    [[noreturn]] void typeMismatch(const JsonReader& r, const char* expected)
    {
        const QJsonValue value = r.value();
        // Absence is tested before null, as the two are different kinds: for key `a`, `{}` is a
        // missingKey, `{"a": null}` a missingValue and `{"a": true}` read as a string a wrongType.
        if (value.isUndefined())
            r.fail(QStringLiteral("required value is absent"), DecodingError::Kind::missingKey);
        r.fail(QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), typeName(value)),
            value.isNull() ? DecodingError::Kind::missingValue : DecodingError::Kind::wrongType);
    }
} // namespace

QJsonObject JsonReader::object() const
{
    if (type() != QJsonValue::Object)
        typeMismatch(*this, "an object");
    // takeContainer() fills m_object whenever the type is Object, so it is set here.
    return *m_object;
}

QJsonArray JsonReader::array() const
{
    if (type() != QJsonValue::Array)
        typeMismatch(*this, "an array");
    return visit([](const auto& v) { return v.toArray(); });
}

QString JsonReader::string() const
{
    if (type() != QJsonValue::String)
        typeMismatch(*this, "a string");
    return visit([](const auto& v) { return v.toString(); });
}

qint64 JsonReader::integer() const
{
    if (type() != QJsonValue::Double)
        typeMismatch(*this, "an integer");
    // toInteger is exact for 64-bit integers and gives the default for a fractional number.
    const qint64 i = visit([](const auto& v) { return v.toInteger(0); });
    const double d = visit([](const auto& v) { return v.toDouble(); });
    // A zero is real only if the double is zero too: 2.5 gives i = 0 and d = 2.5 and fails, while
    // 3.0 gives 3 and passes. The double serves only this test and the message, so its rounding of
    // large integers does not reach the result.
    if (i == 0 && d != 0.0)
        fail(QStringLiteral("expected an integer, found %1").arg(d));
    return i;
}

double JsonReader::number() const
{
    if (type() != QJsonValue::Double)
        typeMismatch(*this, "a number");
    return visit([](const auto& v) { return v.toDouble(); });
}

bool JsonReader::boolean() const
{
    if (type() != QJsonValue::Bool)
        typeMismatch(*this, "a Boolean");
    return visit([](const auto& v) { return v.toBool(); });
}

// `found` may be used only after a true result. A value that is not an object gives false instead
// of throwing, which sends the callers on to at() for the error.
bool JsonReader::findMember(QStringView key, QJsonObject::const_iterator& found) const
{
    if (m_type != QJsonValue::Object)
        return false;
    found = find(*m_object, key);
    return found != m_object->constEnd();
}

// The members read most often skip building a reader for the member; anything unexpected goes the
// long way, which raises the error with its path.
QString JsonReader::string(QStringView key) const
{
    QJsonObject::const_iterator found;
    if (findMember(key, found) && found.value().type() == QJsonValue::String)
        return found.value().toString();
    return at(key).string();
}

double JsonReader::number(QStringView key) const
{
    QJsonObject::const_iterator found;
    if (findMember(key, found)) {
        // A JSON number is never NaN: NaN here means "not a number", left to the long way.
        const double value = found.value().toDouble(qQNaN());
        if (!std::isnan(value))
            return value;
    }
    return at(key).number();
}

bool JsonReader::boolean(QStringView key) const
{
    QJsonObject::const_iterator found;
    if (findMember(key, found) && found.value().type() == QJsonValue::Bool)
        return found.value().toBool();
    return at(key).boolean();
}

// Throws when this value is not an object, because at() does; false means absent or null.
bool JsonReader::has(QStringView key) const { return !at(key).isNull(); }

JsonReader JsonReader::at(QStringView key) const
{
    QJsonObject::const_iterator found;
    if (findMember(key, found))
        return JsonReader(found, this, key);
    if (type() != QJsonValue::Object)
        typeMismatch(*this, "an object");
    // An absent key is no error yet. The child holds Undefined and remembers its key, so the opt*
    // readers see it as null and a strict accessor can name the full path.
    return JsonReader(QJsonValue(QJsonValue::Undefined), this, key, -1);
}

// array() returns a temporary, so the element is held by value instead of by an iterator into it.
// An index past the end reads as absent.
JsonReader JsonReader::at(qsizetype index) const { return JsonReader(array().at(index), this, {}, index); }

// The opt* readers forgive only the member, not its surroundings: at() still throws when this
// value is not an object.
std::optional<QString> JsonReader::optString(QStringView key) const
{
    const JsonReader member = at(key);
    if (member.isNull())
        return std::nullopt;
    return member.string();
}

std::optional<qint64> JsonReader::optInteger(QStringView key) const
{
    const JsonReader member = at(key);
    if (member.isNull())
        return std::nullopt;
    // Goes through the strict reader, so a present 2.5 throws instead of giving nullopt.
    return member.integer();
}

std::optional<double> JsonReader::optNumber(QStringView key) const
{
    const JsonReader member = at(key);
    if (member.isNull())
        return std::nullopt;
    return member.number();
}

std::optional<bool> JsonReader::optBoolean(QStringView key) const
{
    const JsonReader member = at(key);
    if (member.isNull())
        return std::nullopt;
    return member.boolean();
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
