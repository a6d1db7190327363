/*
 * Checks how alerts, connection summaries, feed pages and cursors are decoded from JSON and
 * written back, and which values an alert derives from its fields. Three builders supply valid
 * objects, and the tests change one key at a time through with(), so a failure points at that key.
 * Functions ending in _data fill a table, and Qt Test then runs the function of the same name once
 * for each row. Input that must be refused is expected to throw DecodingError.
 */
#include "core/records/alert.h"
#include "support/json_edit.h"

#include <QSet>
#include <QtTest>

using namespace bl;
using bl::test::with;
using namespace Qt::StringLiterals;

// Qt Test keeps table cells by metatype, and detailText_data uses both of these optional types as
// columns.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Handing this to with() takes the key out. A JSON null is a different case: the key stays and
// holds null, so the tables try both.
const QJsonValue absent(QJsonValue::Undefined);

// Every optional key is filled in here, so encoding the decoded alert must give back exactly this
// object. A row that changes one key leaves the other fifteen valid.
QJsonObject alertJson()
{
    return QJsonObject {
        { u"id"_s, u"a1"_s },
        { u"seq"_s, 41 },
        { u"integrationId"_s, u"int_1"_s },
        { u"provider"_s, u"stripe"_s },
        { u"connectionLabel"_s, u"Acme Ltd"_s },
        { u"typeId"_s, u"payment_failed"_s },
        { u"severity"_s, u"warning"_s },
        { u"title"_s, u"A payment failed"_s },
        { u"body"_s, u"Card declined"_s },
        { u"amount"_s, 12550 },
        { u"currency"_s, u"EUR"_s },
        { u"url"_s, u"https://dashboard.example.com/p/1"_s },
        { u"occurredAt"_s, u"2025-03-04T05:06:07.089Z"_s },
        { u"createdAt"_s, u"2025-03-04T05:06:09Z"_s },
        { u"read"_s, false },
        { u"alert"_s, true },
    };
}

QJsonObject summaryJson()
{
    return { { u"integrationId"_s, u"int_1"_s }, { u"provider"_s, u"stripe"_s }, { u"label"_s, u"Acme Ltd"_s },
        { u"unread"_s, 3 }, { u"total"_s, 9 } };
}

// Nests one alert and one summary, so a page test also runs their decoders.
QJsonObject pageJson()
{
    return { { u"seq"_s, 41 }, { u"unread"_s, 3 }, { u"items"_s, QJsonArray { alertJson() } },
        { u"connections"_s, QJsonArray { summaryJson() } }, { u"hasMore"_s, true }, { u"oldestSeq"_s, 12 },
        { u"truncated"_s, false }, { u"pollAfterSeconds"_s, 300 } };
}

NotchAlert readAlert(const QJsonObject& o) { return NotchAlert::fromJson(JsonReader(o)); }

NotchAlert alertWithUrl(const QString& url) { return readAlert(with(alertJson(), u"url"_s, url)); }

} // namespace

class TestAlert : public QObject {
    Q_OBJECT
private slots:
    void readsEveryField()
    {
        const NotchAlert a = readAlert(alertJson());
        // The values follow the declaration order of the fields. Many neighbours are strings, so
        // swapping two of them in the struct would still compile and only show up as a failed
        // comparison here.
        const NotchAlert expected { u"a1"_s, 41, u"int_1"_s, u"stripe"_s, u"Acme Ltd"_s, u"payment_failed"_s,
            AlertSeverity::warning, u"A payment failed"_s, u"Card declined"_s, 12550, u"EUR"_s,
            u"https://dashboard.example.com/p/1"_s, u"2025-03-04T05:06:07.089Z"_s, u"2025-03-04T05:06:09Z"_s, false,
            true };
        QCOMPARE(a, expected);
        QCOMPARE(a.toJson(), alertJson());
    }

    void alertKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: key removed
        QTest::addColumn<bool>("ok");

        const QStringList required { u"id"_s, u"seq"_s, u"provider"_s, u"connectionLabel"_s, u"typeId"_s, u"severity"_s,
            u"title"_s, u"occurredAt"_s, u"createdAt"_s, u"read"_s, u"alert"_s };
        // An array serves as the wrong type because none of these fields holds one. An empty array
        // must not pass as a missing or empty value.
        for (const QString& key : required) {
            QTest::addRow("%s absent", qPrintable(key)) << key << absent << false;
            QTest::addRow("%s null", qPrintable(key)) << key << QJsonValue(QJsonValue::Null) << false;
            QTest::addRow("%s an array", qPrintable(key)) << key << QJsonValue(QJsonArray()) << false;
        }
        const QStringList optional { u"integrationId"_s, u"body"_s, u"amount"_s, u"currency"_s, u"url"_s };
        // Absent and null both mean no value for an optional key, but a value of the wrong type is
        // still an error and is not quietly dropped.
        for (const QString& key : optional) {
            QTest::addRow("%s absent", qPrintable(key)) << key << absent << true;
            QTest::addRow("%s null", qPrintable(key)) << key << QJsonValue(QJsonValue::Null) << true;
            QTest::addRow("%s an object", qPrintable(key)) << key << QJsonValue(QJsonObject()) << false;
        }
        // JSON has a single number type, so a whole-number field has to refuse 41.5 instead of
        // cutting it to 41.
        QTest::newRow("seq fractional") << u"seq"_s << QJsonValue(41.5) << false;
        QTest::newRow("seq text") << u"seq"_s << QJsonValue(u"41"_s) << false;
        QTest::newRow("amount fractional") << u"amount"_s << QJsonValue(125.5) << false;
        // Zero is not taken as false: there is no conversion between JSON types.
        QTest::newRow("read as number") << u"read"_s << QJsonValue(0) << false;
        QTest::newRow("severity number") << u"severity"_s << QJsonValue(1) << false;
        QTest::newRow("unknown key ignored") << u"colour"_s << QJsonValue(u"red"_s) << true;
    }
    void alertKeys()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        const QJsonObject json = with(alertJson(), key, value);
        // Rows that must fail end here. Going on would decode the same JSON outside the exception
        // check and throw out of the test.
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, readAlert(json));
            return;
        }
        const NotchAlert a = readAlert(json);
        // An absent or null optional is written back without its key, never as null.
        const QJsonObject written = a.toJson();
        // In the rows that get this far the key must be missing from the output. A null body is
        // expected as no body key, and colour, which the alert does not know, is expected to
        // vanish. For an absent key isNull() is false, but the value is itself undefined, so
        // with() removes the key either way.
        QCOMPARE(written, with(alertJson(), key, value.isNull() || key == u"colour" ? absent : value));
        QCOMPARE(readAlert(written), a);
    }

    // An unknown word is no error: it falls back to info, and the match is case-sensitive. This
    // differs from a severity of the wrong JSON type, which alertKeys expects to be refused.
    void severity_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<AlertSeverity>("severity");
        QTest::newRow("info") << u"info"_s << AlertSeverity::info;
        QTest::newRow("success") << u"success"_s << AlertSeverity::success;
        QTest::newRow("warning") << u"warning"_s << AlertSeverity::warning;
        QTest::newRow("capitalised") << u"Warning"_s << AlertSeverity::info;
        QTest::newRow("error") << u"error"_s << AlertSeverity::info;
        QTest::newRow("empty") << QString() << AlertSeverity::info;
    }
    void severity()
    {
        QFETCH(QString, word);
        QFETCH(AlertSeverity, severity);
        QCOMPARE(readAlert(with(alertJson(), u"severity"_s, word)).severity, severity);
        // The strict lookup has no fallback. Warning decodes to info, whose raw value is not the
        // word Warning, so the lookup must come back empty; for the word info the two match and it
        // must find a value.
        QCOMPARE(fromRawValue<AlertSeverity>(word).has_value(), rawValue(severity) == word);
    }

    void severityCases()
    {
        // Fixes the order of the list as well as its content, then checks that each raw value
        // leads back to its own case.
        QCOMPARE(allAlertSeverities(), (QList { AlertSeverity::info, AlertSeverity::success, AlertSeverity::warning }));
        for (const AlertSeverity s : allAlertSeverities())
            QCOMPARE(fromRawValue<AlertSeverity>(rawValue(s)), s);
    }

    void occurredDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date"); // invalid: none
        const QDateTime base(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);
        QTest::newRow("fractional") << u"2025-03-04T05:06:07.089Z"_s << base.addMSecs(89);
        QTest::newRow("whole seconds") << u"2025-03-04T05:06:07Z"_s << base;
        // One hour ahead of UTC, 06:06:07 is the same moment as 05:06:07 UTC, so this row expects
        // the same date as the one before it.
        QTest::newRow("offset") << u"2025-03-04T06:06:07+0100"_s << base;
        QTest::newRow("not a date") << u"yesterday"_s << QDateTime();
        QTest::newRow("date only") << u"2025-03-04"_s << QDateTime();
    }
    void occurredDate()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const NotchAlert a = readAlert(with(alertJson(), u"occurredAt"_s, text));
        // The text stays as it was received, even when it cannot be read as a date.
        QCOMPARE(a.occurredAt, text);
        // A missing date becomes an invalid QDateTime, which equals the invalid one that the table
        // uses for none.
        QCOMPARE(a.occurredDate().value_or(QDateTime()), date);
    }

    void linkURL_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("link");
        QTest::newRow("https") << u"https://example.com/a?b=1"_s << true;
        QTest::newRow("http") << u"http://example.com/a"_s << false;
        // QUrl turns a scheme into lower case while parsing, so the parsed URL alone cannot tell
        // this row from a plain https one. The original text has to be looked at.
        QTest::newRow("capital scheme") << u"HTTPS://example.com/a"_s << false;
        QTest::newRow("mixed-case scheme") << u"Https://example.com/a"_s << false;
        QTest::newRow("mail") << u"mailto:someone@example.com"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("no scheme") << u"example.com/a"_s << false;
        QTest::newRow("leading blank") << u" https://example.com"_s << false;
        QTest::newRow("does not parse") << u"https://exa mple.com"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void linkURL()
    {
        QFETCH(QString, url);
        QFETCH(bool, link);
        const auto u = alertWithUrl(url).linkURL();
        // Must come before the dereference below: a mismatch returns here, so *u is reached only
        // when there is a link.
        QCOMPARE(u.has_value(), link);
        if (link)
            QCOMPARE(*u, QUrl(url));
    }

    void noUrlNoLink() { QVERIFY(!readAlert(with(alertJson(), u"url"_s, absent)).linkURL()); }

    void detailText_data()
    {
        QTest::addColumn<std::optional<QString>>("body");
        QTest::addColumn<std::optional<qint64>>("amount");
        QTest::addColumn<std::optional<QString>>("currency");
        QTest::addColumn<std::optional<QString>>("detail");
        const std::optional<QString> none;
        const std::optional<qint64> noAmount;
        // Amounts count hundredths of the currency unit, so 123456 with USD would read as $1,235.
        // A body that is not empty hides the amount altogether.
        QTest::newRow("body wins") << std::optional(u"From Acme"_s) << std::optional<qint64>(123456)
                                   << std::optional(u"USD"_s) << std::optional(u"From Acme"_s);
        QTest::newRow("empty body: the amount") << std::optional(QString()) << std::optional<qint64>(999)
                                                << std::optional(u"USD"_s) << std::optional(u"$9.99"_s);
        // 123456 is 1234.56, and from 1000 up the decimals go, which rounds it to 1,235. Below
        // 1000 they stay, less trailing zeros: 999 gives 9.99, 250 gives 2.5 and 500 gives 5.
        QTest::newRow("from 1000 up no decimals, half up")
            << none << std::optional<qint64>(123456) << std::optional(u"USD"_s) << std::optional(u"$1,235"_s);
        QTest::newRow("exactly 1000") << none << std::optional<qint64>(100000) << std::optional(u"USD"_s)
                                      << std::optional(u"$1,000"_s);
        QTest::newRow("trailing zero dropped")
            << none << std::optional<qint64>(250) << std::optional(u"GBP"_s) << std::optional(u"£2.5"_s);
        QTest::newRow("whole amount") << none << std::optional<qint64>(500) << std::optional(u"EUR"_s)
                                      << std::optional(u"€5"_s);
        // Without a known symbol the currency code itself is put in front, followed by a space.
        QTest::newRow("code outside the table")
            << none << std::optional<qint64>(1250) << std::optional(u"NOK"_s) << std::optional(u"NOK 12.5"_s);
        // Amount and currency only work as a pair: with one of them missing there is no detail
        // text at all.
        QTest::newRow("amount without currency") << none << std::optional<qint64>(999) << none << none;
        QTest::newRow("currency without amount") << none << noAmount << std::optional(u"USD"_s) << none;
        QTest::newRow("nothing") << none << noAmount << none << none;
    }
    void detailText()
    {
        QFETCH(std::optional<QString>, body);
        QFETCH(std::optional<qint64>, amount);
        QFETCH(std::optional<QString>, currency);
        QFETCH(std::optional<QString>, detail);
        // Fixes the comma for grouping and the point for decimals, whatever the machine's own
        // locale. The default belongs to the whole process, so it stays in force for the tests
        // that run later.
        QLocale::setDefault(QLocale(u"en_US"_s));
        NotchAlert a;
        // A title is set in every row, so the rows that expect nothing also show that the title is
        // not used as a substitute.
        a.title = u"Paid"_s;
        a.body = body;
        a.amount = amount;
        a.currency = currency;
        QCOMPARE(a.detailText(), detail);
    }

    void equalityAndHashCoverRead()
    {
        const NotchAlert a = readAlert(alertJson());
        NotchAlert b = a;
        // Equal alerts must hash equally under the same seed, or a QSet could hold one alert
        // twice.
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        b.read = true;
        QVERIFY(a != b);
        // A hash table would tolerate equal hashes here. The check is stricter so that leaving
        // read out of the hash gets noticed.
        QVERIFY(qHash(a, 7) != qHash(b, 7));
        QCOMPARE(QSet<NotchAlert>({ a, b }).size(), 2);
        // An absent optional differs from a present empty one.
        NotchAlert c = a;
        // c gets no body and d an empty one, so the hash has to take in whether a value is
        // present, not only its text.
        NotchAlert d = a;
        c.body = std::nullopt;
        d.body = QString();
        QVERIFY(c != d);
        QVERIFY(qHash(c, 7) != qHash(d, 7));
    }

    void summaries_data()
    {
        QTest::addColumn<QJsonValue>("integrationId"); // undefined: key removed
        QTest::addColumn<QString>("id");
        QTest::newRow("connected") << QJsonValue(u"int_1"_s) << u"int_1"_s;
        // A summary without a connection still needs an id, so absent and null share one fixed
        // word. An empty string counts as present and is kept as it is.
        QTest::newRow("absent") << absent << u"__disconnected__"_s;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << u"__disconnected__"_s;
        QTest::newRow("empty") << QJsonValue(QString()) << QString();
    }
    void summaries()
    {
        QFETCH(QJsonValue, integrationId);
        QFETCH(QString, id);
        const QJsonObject json = with(summaryJson(), u"integrationId"_s, integrationId);
        const auto s = AlertConnectionSummary::fromJson(JsonReader(json));
        QCOMPARE(s.id(), id);
        // Null is written back as a missing key. When the key was absent from the start, json
        // already lacks it and can be compared directly.
        QCOMPARE(s.toJson(), integrationId.isNull() ? with(json, u"integrationId"_s, absent) : json);
    }

    void summaryRequiredKeys()
    {
        // integrationId is left out because a summary may lack it.
        for (const QString& key : { u"provider"_s, u"label"_s, u"unread"_s, u"total"_s }) {
            QVERIFY_THROWS_EXCEPTION(
                DecodingError, AlertConnectionSummary::fromJson(JsonReader(with(summaryJson(), key, absent))));
        }
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, AlertConnectionSummary::fromJson(JsonReader(with(summaryJson(), u"unread"_s, u"3"_s))));
    }

    void page()
    {
        const AlertFeedPage p = AlertFeedPage::fromJson(JsonReader(pageJson()));
        QCOMPARE(p.seq, 41);
        QCOMPARE(p.unread, 3);
        QCOMPARE(p.items, QList { readAlert(alertJson()) });
        QCOMPARE(p.connections.size(), 1);
        QCOMPARE(p.connections.first().id(), u"int_1"_s);
        QVERIFY(p.hasMore);
        QCOMPARE(p.oldestSeq, 12);
        QVERIFY(!p.truncated);
        QCOMPARE(p.pollAfterSeconds, 300);
        QCOMPARE(p.toJson(), pageJson());
    }

    // Of the page's own keys only oldestSeq may be absent or null. One bad alert or summary makes
    // the whole page fail; the good entries beside it are not kept.
    void pageKeys_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("ok");

        QTest::newRow("oldestSeq absent") << with(pageJson(), u"oldestSeq"_s, absent) << true;
        QTest::newRow("oldestSeq null") << with(pageJson(), u"oldestSeq"_s, QJsonValue::Null) << true;
        QTest::newRow("empty lists") << with(with(pageJson(), u"items"_s, QJsonArray()), u"connections"_s, QJsonArray())
                                     << true;
        for (const QString& key : { u"seq"_s, u"unread"_s, u"items"_s, u"connections"_s, u"hasMore"_s, u"truncated"_s,
                 u"pollAfterSeconds"_s })
            QTest::addRow("%s absent", qPrintable(key)) << with(pageJson(), key, absent) << false;
        QTest::newRow("items null") << with(pageJson(), u"items"_s, QJsonValue::Null) << false;
        QTest::newRow("items an object") << with(pageJson(), u"items"_s, QJsonObject()) << false;
        QTest::newRow("oldestSeq text") << with(pageJson(), u"oldestSeq"_s, u"12"_s) << false;

        const QJsonObject badAlert = with(alertJson(), u"createdAt"_s, absent);
        QTest::newRow("one alert without createdAt")
            << with(pageJson(), u"items"_s, QJsonArray { alertJson(), badAlert }) << false;
        QTest::newRow("one alert null") << with(pageJson(), u"items"_s, QJsonArray { alertJson(), QJsonValue::Null })
                                        << false;
        QTest::newRow("one bad summary") << with(pageJson(), u"connections"_s,
            QJsonArray { summaryJson(), with(summaryJson(), u"total"_s, QJsonValue::Null) })
                                         << false;
    }
    void pageKeys()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, ok);
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, AlertFeedPage::fromJson(JsonReader(json)));
            return;
        }
        const AlertFeedPage p = AlertFeedPage::fromJson(JsonReader(json));
        // Both tests are needed: value() gives undefined for a missing key, and isNull() is false
        // for undefined.
        if (!json.contains(u"oldestSeq") || json.value(u"oldestSeq").isNull()) {
            QVERIFY(!p.oldestSeq);
            QVERIFY(!p.toJson().contains(u"oldestSeq"));
        }
    }

    void badAlertIsNamedByItsPath()
    {
        // The first alert is valid and the second lacks createdAt. Indexes count from zero, so the
        // expected path names items[1], then the key inside it.
        const QJsonObject json
            = with(pageJson(), u"items"_s, QJsonArray { alertJson(), with(alertJson(), u"createdAt"_s, absent) });
        try {
            AlertFeedPage::fromJson(JsonReader(json));
            QFAIL("expected a decoding error");
        } catch (const DecodingError& e) {
            QCOMPARE(e.path(), u"items[1].createdAt"_s);
        }
    }

    void cursor()
    {
        const QJsonObject json { { u"seq"_s, 50 }, { u"unread"_s, 2 }, { u"pollAfterSeconds"_s, 120 } };
        const AlertCursor c = AlertCursor::fromJson(JsonReader(json));
        // The extra parentheses keep the preprocessor from splitting the braces at their commas
        // into further macro arguments.
        QCOMPARE(c, (AlertCursor { 50, 2, 120 }));
        QCOMPARE(c.toJson(), json);
        QCOMPARE(qHash(c, 3), qHash(AlertCursor { 50, 2, 120 }, 3));
        QVERIFY(c != (AlertCursor { 50, 3, 120 }));
        for (const QString& key : { u"seq"_s, u"unread"_s, u"pollAfterSeconds"_s })
            QVERIFY_THROWS_EXCEPTION(DecodingError, AlertCursor::fromJson(JsonReader(with(json, key, absent))));
    }

    void focusEquality()
    {
        QCOMPARE((AlertFocus { u"int_1"_s, u"a1"_s }), (AlertFocus { u"int_1"_s, u"a1"_s }));
        // No connection and a connection with an empty id are different targets and must not
        // compare equal.
        QVERIFY((AlertFocus { std::nullopt, u"a1"_s }) != (AlertFocus { QString(), u"a1"_s }));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include has to follow
// the class because its Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAlert)
#include "tst_alert.moc"
