/*
 * Checks how JsonReader, decodeOr and putOptional treat good and bad JSON, from single integers to
 * whole documents that fall back to a default. Three of the tests are table driven: Qt Test runs
 * the slot ending in _data first, then the slot of the same name once per row, which picks its
 * columns up by name with QFETCH. Failures are checked through the DecodingError they raise, down
 * to the exact wording of its description. The tests share no state; each parses its own text.
 */
#include "base/json.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {
// Its text form is known only through the fromRawValue specialization below, so tests can send
// both known and unknown names.
enum class Fruit { apple, pear };
using Read = std::function<void(const JsonReader&)>;
}
// Makes the std::function known to Qt's meta-type system, which carries the values of a data
// column from addColumn to QFETCH.
Q_DECLARE_METATYPE(Read)
template <> std::optional<Fruit> bl::fromRawValue<Fruit>(QStringView raw)
{
    // The match is case sensitive: "pear" gives Fruit::pear, while "Pear" falls through to
    // nullopt. The enumeration tests rely on that difference.
    if (raw == u"apple")
        return Fruit::apple;
    if (raw == u"pear")
        return Fruit::pear;
    return std::nullopt;
}

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void integers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("whole") << QByteArray(R"({"n":12})") << true << qint64(12);
        QTest::newRow("zero") << QByteArray(R"({"n":0})") << true << qint64(0);
        QTest::newRow("negative") << QByteArray(R"({"n":-7})") << true << qint64(-7);
        // This is 2^53 + 1, which a double cannot hold: it would round to 9007199254740992. The
        // row fails if the value passes through a double on its way.
        QTest::newRow("exact 64-bit") << QByteArray(R"({"n":9007199254740993})") << true << qint64(9007199254740993);
        // A fraction must be refused, not cut down to 12 here or to 0 in the next row.
        QTest::newRow("fractional") << QByteArray(R"({"n":12.5})") << false << qint64(0);
        QTest::newRow("small fraction") << QByteArray(R"({"n":0.25})") << false << qint64(0);
        QTest::newRow("string") << QByteArray(R"({"n":"12"})") << false << qint64(0);
        QTest::newRow("null") << QByteArray(R"({"n":null})") << false << qint64(0);
        QTest::newRow("absent") << QByteArray(R"({})") << false << qint64(0);
    }
    void integers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        const auto r = JsonReader::parse(json);
        // The value column counts only when ok is true; the failing rows carry 0 as a filler.
        if (ok) {
            QCOMPARE(r.integer(u"n"), value);
        } else {
            QVERIFY_THROWS_EXCEPTION(DecodingError, r.integer(u"n"));
        }
    }

    void codingPathNamesTheBadElement()
    {
        const auto r = JsonReader::parse(R"({"results":[{"v":1},{"v":"x"}]})");
        try {
            // Element 0 reads well and element 1 holds a string, so the path must carry the
            // zero-based index 1 and then the key.
            r.list(u"results", [](const JsonReader& e) { return e.number(u"v"); });
            // Without this a call that returns normally would pass with nothing compared.
            QFAIL("expected a decoding error");
        } catch (const DecodingError& e) {
            QCOMPARE(e.path(), QStringLiteral("results[1].v"));
        }
    }

    void failuresTellTheirKindAndKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<DecodingError::Kind>("kind");
        QTest::addColumn<QStringList>("keys");
        using K = DecodingError::Kind;
        // In codingKeys an array position is a key of its own, "Index 0", where path() writes
        // "[0]" after the list's name.
        QTest::newRow("absent") << QByteArray(R"({"items":[{}]})") << K::missingKey
                                << QStringList { u"items"_s, u"Index 0"_s, u"v"_s };
        // Null has a kind apart from an absent key, although the optional readers accept both.
        QTest::newRow("null") << QByteArray(R"({"items":[{"v":null}]})") << K::missingValue
                              << QStringList { u"items"_s, u"Index 0"_s, u"v"_s };
        QTest::newRow("wrong type") << QByteArray(R"({"items":[{"v":1},{"v":"1"}]})") << K::wrongType
                                    << QStringList { u"items"_s, u"Index 1"_s, u"v"_s };
        QTest::newRow("not a list") << QByteArray(R"({"items":{}})") << K::wrongType << QStringList { u"items"_s };
        // 1.5 has the right JSON type but no integer value, so it is unreadable, whereas the
        // string "1" above is wrongType.
        QTest::newRow("fraction") << QByteArray(R"({"items":[{"v":1.5}]})") << K::unreadable
                                  << QStringList { u"items"_s, u"Index 0"_s, u"v"_s };
        // Malformed text fails before any key is entered, so the key list is empty.
        QTest::newRow("not JSON") << QByteArray("{") << K::unreadable << QStringList {};
    }
    void failuresTellTheirKindAndKeys()
    {
        QFETCH(QByteArray, json);
        QFETCH(DecodingError::Kind, kind);
        QFETCH(QStringList, keys);
        try {
            // Parsing stands inside the try as well, because the malformed row has to end in the
            // same handler as the others.
            JsonReader::parse(json).list(u"items", [](const JsonReader& e) { return e.integer(u"v"); });
            QFAIL("expected a decoding error");
        } catch (const DecodingError& e) {
            QCOMPARE(e.kind(), kind);
            QCOMPARE(e.codingKeys(), keys);
        }
    }

    void errorsNameThePathAndTheProblem_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Read>("read");
        QTest::addColumn<QString>("description");
        QTest::newRow("nested string") << QByteArray(R"({"a":{"b":3}})") << Read([](const JsonReader& r) {
            r.record(u"a", [](const JsonReader& a) { return a.string(u"b"); });
        }) << QStringLiteral("a.b: expected a string, found a number");
        QTest::newRow("absent number") << QByteArray(R"({"a":{}})")
                                       << Read([](const JsonReader& r) { r.at(u"a").number(u"n"); })
                                       << QStringLiteral("a.n: required value is absent");
        QTest::newRow("null in a list") << QByteArray(R"({"xs":[{"ok":true},{"ok":null}]})")
                                        << Read([](const JsonReader& r) {
                                               r.list(u"xs", [](const JsonReader& e) { return e.boolean(u"ok"); });
                                           })
                                        << QStringLiteral("xs[1].ok: expected a Boolean, found null");
        // The element is reached with at(1) instead of list(), and the path must come out in the
        // same form.
        QTest::newRow("element by index")
            << QByteArray(R"({"xs":[1,"2"]})") << Read([](const JsonReader& r) { r.at(u"xs").at(1).integer(); })
            << QStringLiteral("xs[1]: expected an integer, found a string");
        // Index 0 is already past the end of an empty array; the message is the one for an absent
        // key.
        QTest::newRow("past the end") << QByteArray(R"({"xs":[]})")
                                      << Read([](const JsonReader& r) { r.at(u"xs").at(0).string(); })
                                      << QStringLiteral("xs[0]: required value is absent");
        // An optional record does not hide errors from inside it. The message shows the number
        // itself, since "found a number" would not explain the refusal.
        QTest::newRow("fraction") << QByteArray(R"({"o":{"n":1.5}})") << Read([](const JsonReader& r) {
            r.optRecord(u"o", [](const JsonReader& o) { return o.integer(u"n"); });
        }) << QStringLiteral("o.n: expected an integer, found 1.5");
        // The path stops at "a", the value of the wrong type, and does not name the key "b" that
        // was asked of it.
        QTest::newRow("member of an array")
            << QByteArray(R"({"a":[1]})") << Read([](const JsonReader& r) { r.at(u"a").string(u"b"); })
            << QStringLiteral("a: expected an object, found an array");
        QTest::newRow("list of a string") << QByteArray(R"({"a":"x"})") << Read([](const JsonReader& r) {
            r.optList(u"a", [](const JsonReader& e) { return e.number(); });
        }) << QStringLiteral("a: expected an array, found a string");
        // The JSON holds the key as UTF-8 bytes and the lookup uses UTF-16; both must meet in the
        // same character, and the path must keep it.
        QTest::newRow("key outside ASCII")
            << QByteArray(R"({"café":1})") << Read([](const JsonReader& r) { r.string(u"caf\u00e9"); })
            << QStringLiteral("caf\u00e9: expected a string, found a number");
        QTest::newRow("unknown case") << QByteArray(R"({"f":["apple","Pear"]})") << Read([](const JsonReader& r) {
            r.list(u"f", [](const JsonReader& e) { return e.strictEnumeration<Fruit>(); });
        }) << QStringLiteral("f[1]: unknown value \"Pear\"");
        QTest::newRow("lenient key, strict inside")
            << QByteArray(R"({"l":{"m":[true]}})")
            << Read([](const JsonReader& r) { r.at(u"l").list(u"m", [](const JsonReader& e) { return e.string(); }); })
            << QStringLiteral("l.m[0]: expected a string, found a Boolean");
    }

    void errorsNameThePathAndTheProblem()
    {
        QFETCH(QByteArray, json);
        QFETCH(Read, read);
        QFETCH(QString, description);
        try {
            // What the reader returns is dropped; only the error counts.
            read(JsonReader::parse(json));
            QFAIL("expected a decoding error");
        } catch (const DecodingError& e) {
            QCOMPARE(e.description(), description);
        }
        // A reader given a path starts its paths there.
        try {
            // Wraps the parsed value again with a starting path, so "a.b: ..." becomes "body.a.b:
            // ...". Joining with a dot works because every row's description begins with a key,
            // not with an index.
            read(JsonReader(JsonReader::parse(json).value(), QStringLiteral("body")));
            QFAIL("expected a decoding error");
        } catch (const DecodingError& e) {
            QCOMPARE(e.description(), QStringLiteral("body.") + description);
        }
    }

    void optionalsAcceptAbsentAndNullButNotWrongType()
    {
        // Three cases in one object: "a" is null, "b" is absent and "c" is present as a number.
        // Reading "c" as an integer at the end shows that only the type was wrong before.
        const auto r = JsonReader::parse(R"({"a":null,"c":3})");
        QCOMPARE(r.optString(u"a"), std::nullopt);
        QCOMPARE(r.optString(u"b"), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(DecodingError, r.optString(u"c"));
        QCOMPARE(r.optInteger(u"c"), std::optional<qint64>(3));
    }

    void enumerationsFallBackOnlyForStrings()
    {
        const auto r = JsonReader::parse(R"({"a":"pear","b":"Pear","c":3})");
        // The fallback differs from the expected result, so a reader that always fell back would
        // fail here.
        QCOMPARE(r.enumeration(u"a", Fruit::apple), Fruit::pear);
        QCOMPARE(r.enumeration(u"b", Fruit::apple), Fruit::apple);
        // A number is not an unknown name, so it throws even though a fallback was given.
        QVERIFY_THROWS_EXCEPTION(DecodingError, r.enumeration(u"c", Fruit::apple));
        QVERIFY_THROWS_EXCEPTION(DecodingError, r.strictEnumeration<Fruit>(u"b"));
    }

    void lenientKeysFallBackOneByOne()
    {
        const auto r = JsonReader::parse(R"({"a":"text","b":5})");
        // orDefault takes the default for a wrong type too: "a" is text and yields 1, while "b" in
        // the same object still yields its own 5.
        QCOMPARE(r.orDefault(u"a", qint64(1), [](const JsonReader& v) { return v.integer(); }), qint64(1));
        QCOMPARE(r.orDefault(u"b", qint64(1), [](const JsonReader& v) { return v.integer(); }), qint64(5));
        QCOMPARE(r.orDefault(u"missing", qint64(9), [](const JsonReader& v) { return v.integer(); }), qint64(9));
    }

    void strictFileFallsBackAsAWhole()
    {
        auto read = [](const JsonReader& r) { return r.list(u"xs", [](const JsonReader& e) { return e.integer(); }); };
        // The extra parentheses keep the comma between the braces from splitting the macro's
        // arguments.
        QCOMPARE(decodeOr(R"({"xs":[1,2]})", QList<qint64> { 0 }, read), (QList<qint64> { 1, 2 }));
        // One bad element discards the whole result: the valid 1 is lost too and the fallback list
        // comes back.
        QCOMPARE(decodeOr(R"({"xs":[1,"2"]})", QList<qint64> { 0 }, read), (QList<qint64> { 0 }));
        QCOMPARE(decodeOr("not json", QList<qint64> { 0 }, read), (QList<qint64> { 0 }));
    }

    void writersLeaveAbsentOptionalsOut()
    {
        QJsonObject o;
        // An empty optional must leave the key out, not write it as null; keys() would list "a" if
        // it were null.
        putOptional(o, QStringLiteral("a"), std::optional<QString>());
        putOptional(o, QStringLiteral("b"), std::optional<qint64>(4));
        QCOMPARE(o.keys(), QStringList { QStringLiteral("b") });
        QCOMPARE(o.value(u"b").toInteger(), 4);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
