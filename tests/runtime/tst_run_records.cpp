/*
 * These tests check how plugin failure codes and recorded HTTP calls are read from JSON and
 * written back. Each table row is decoded through a JsonReader, compared with the expected value,
 * and encoded again where a round trip is possible. Failure codes tolerate unfamiliar words, while
 * a wrong JSON type or a missing required key raises DecodingError. Equality and hashing are
 * covered as well, since the records are put into a QSet.
 */
#include "runtime/runs/run_records.h"

#include <QSet>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

class TestRunRecords : public QObject {
    Q_OBJECT
private slots:
    void failureCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<PluginFailureCode>("decoded");
        // This separates the real word "unknown" from text that merely falls back to the same
        // case.
        QTest::addColumn<bool>("known"); // the raw-value constructor gives a case
        QTest::addColumn<QString>("label");
        QTest::newRow("manifest") << u"manifest"_s << PluginFailureCode::manifest << true << u"Bad manifest"_s;
        QTest::newRow("entry") << u"entry"_s << PluginFailureCode::entry << true << u"No entry"_s;
        QTest::newRow("timeout") << u"timeout"_s << PluginFailureCode::timeout << true << u"Timed out"_s;
        QTest::newRow("policy") << u"policy"_s << PluginFailureCode::policy << true << u"Blocked"_s;
        QTest::newRow("runtime") << u"runtime"_s << PluginFailureCode::runtime << true << u"Failed"_s;
        // The stored word has an underscore while the enumerator is badResult, so the text cannot
        // be derived from the C++ name.
        QTest::newRow("bad_result") << u"bad_result"_s << PluginFailureCode::badResult << true << u"Bad value"_s;
        QTest::newRow("unknown") << u"unknown"_s << PluginFailureCode::unknown << true << u"Failed"_s;
        // Matching is exact, letter case included. Text that matches no word, the empty one too,
        // decodes to unknown and gets the label "Failed" instead of an error.
        QTest::newRow("letter case") << u"Bad_Result"_s << PluginFailureCode::unknown << false << u"Failed"_s;
        QTest::newRow("empty") << u""_s << PluginFailureCode::unknown << false << u"Failed"_s;
        QTest::newRow("other word") << u"crashed"_s << PluginFailureCode::unknown << false << u"Failed"_s;
    }
    void failureCodes()
    {
        QFETCH(QString, text);
        QFETCH(PluginFailureCode, decoded);
        QFETCH(bool, known);
        QFETCH(QString, label);
        const PluginFailureCode code = pluginFailureCodeFromJson(JsonReader(QJsonValue(text)));
        QCOMPARE(code, decoded);
        QCOMPARE(fromRawValue<PluginFailureCode>(text).has_value(), known);
        // The local variable label hides the function of that name, so the call needs the bl::
        // prefix.
        QCOMPARE(bl::label(code), label);
        // Text outside the list cannot round trip: "crashed" decodes to unknown, which is written
        // as "unknown".
        if (known) {
            QCOMPARE(toJson(code), QJsonValue(text));
            QCOMPARE(qHash(code), qHash(text));
        }
    }

    // The fallback to unknown is for text only. A number in its place is a decoding error.
    void numericFailureCodeFailsToDecode()
    {
        QVERIFY_THROWS_EXCEPTION(DecodingError, pluginFailureCodeFromJson(JsonReader(QJsonValue(3))));
    }

    // In rows where ok is false, the status and ms cells only fill the table; the test returns
    // before it compares them.
    void httpCalls_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<std::optional<qint64>>("status");
        QTest::addColumn<double>("ms");
        QTest::newRow("no status") << QByteArray(R"({"host":"a.example","method":"GET","ms":12.5,"blocked":true})")
                                   << true << std::optional<qint64>() << 12.5;
        QTest::newRow("null status") << QByteArray(
            R"({"host":"a.example","method":"GET","status":null,"ms":1,"blocked":false})")
                                     << true << std::optional<qint64>() << 1.0;
        // A key the record does not know is ignored, and an ms of 0 is a valid value, unlike a
        // missing ms.
        QTest::newRow("status and unknown keys")
            << QByteArray(R"({"host":"a.example","method":"GET","status":204,"ms":0,"blocked":false,"x":1})") << true
            << std::optional<qint64>(204) << 0.0;
        QTest::newRow("no ms") << QByteArray(R"({"host":"a.example","method":"GET","blocked":false})") << false
                               << std::optional<qint64>() << 0.0;
        QTest::newRow("no blocked") << QByteArray(R"({"host":"a.example","method":"GET","ms":3})") << false
                                    << std::optional<qint64>() << 0.0;
        // Text is not converted to a number: "200" in quotes fails, although leaving status out
        // altogether is allowed.
        QTest::newRow("status as text") << QByteArray(
            R"({"host":"a.example","method":"GET","status":"200","ms":3,"blocked":false})")
                                        << false << std::optional<qint64>() << 0.0;
        QTest::newRow("no host") << QByteArray(R"({"method":"GET","ms":3,"blocked":false})") << false
                                 << std::optional<qint64>() << 0.0;
    }
    void httpCalls()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(std::optional<qint64>, status);
        QFETCH(double, ms);
        // The text is parsed outside the exception check. The rows are all well-formed JSON, so
        // the error expected below comes from reading the record.
        const auto reader = JsonReader::parse(json);
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, PluginHttpCall::fromJson(reader));
            return;
        }
        const PluginHttpCall call = PluginHttpCall::fromJson(reader);
        QCOMPARE(call.host, u"a.example"_s);
        QCOMPARE(call.method, u"GET"_s);
        QCOMPARE(call.status, status);
        QCOMPARE(call.ms, ms);
        const QJsonObject written = call.toJson();
        // An absent status is left out of the written object, not written as null, even though
        // both forms are read the same way.
        QCOMPARE(written.contains(u"status"_s), status.has_value());
        QCOMPARE(PluginHttpCall::fromJson(JsonReader(written)), call);
    }

    void httpCallsCompareAndHashEveryField()
    {
        const PluginHttpCall call { u"a.example"_s, u"GET"_s, 200, 143.7, false };
        // The same call given twice must collapse to one entry, which needs equal values to have
        // equal hashes.
        QSet<PluginHttpCall> calls { call, call };
        QCOMPARE(calls.size(), 1);
        PluginHttpCall noStatus = call;
        noStatus.status.reset();
        PluginHttpCall blocked = call;
        blocked.blocked = true;
        // The two copies differ from the original in one field each, status or blocked. Three
        // entries show that equality sees both differences; a clash of hashes alone would not
        // merge them.
        calls << noStatus << blocked;
        QCOMPARE(calls.size(), 3);
        QVERIFY(noStatus != call);
    }
};

QTEST_GUILESS_MAIN(TestRunRecords)
#include "tst_run_records.moc"
