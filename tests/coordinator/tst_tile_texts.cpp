/*
 * Checks which text a tile ends up with, and which line lands in the "metric" log, when a figure
 * cannot be had: no usable connection, one metric refused, a whole batch refused, or an answer of
 * the wrong length. The refresh tests share one order: the layout is written before the
 * environment is made, then comes the sign-in, then the cached figure and the scripted server
 * answer, and only then the refresh. Afterwards they compare the refresher's states and the log
 * lines, and some also look at the tile data the port received last. Two tests skip the server and
 * call the refresher directly.
 */
#include "backend/metrics_cache.h"
#include "environment_fixture.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"

#include <QJsonArray>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// Wraps the entries in the object a batch answer consists of, one entry per requested widget; an
// answer with fewer entries than widgets is a case of its own below.
QByteArray results(const QJsonArray& list) { return QJsonDocument(QJsonObject { { u"results"_s, list } }).toJson(); }

} // namespace

// QObject has to stay the first base, because moc requires it. The fixture is a private base, so
// its helpers and members are used directly in the slots.
class TestTileTexts : public QObject, EnvironmentFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every data row, not once per class, so each row makes
    // its own environment.
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    void aWidgetWithoutAUsableConnection_data()
    {
        using K = AppEnvironment::ConnectionsKnowledge;
        QTest::addColumn<K>("knowledge");
        QTest::addColumn<ConnectionsCatalogue::ConnectionsByProvider>("connections");
        QTest::addColumn<TileState>("expected");

        const ConnectionsCatalogue::ConnectionsByProvider stripe { { u"stripe"_s, { u"int_1"_s } } };
        // The map already holds a stripe connection here, yet the tile must load: what is known
        // about the listing is weighed before its contents.
        QTest::newRow("not listed yet") << K::unknown << stripe << TileState::loading();
        QTest::newRow("app has connections") << K::loaded << stripe << TileState::needsSetup(u"Pick a connection"_s);
        // A provider with an empty list and a provider missing from the map must read the same,
        // hence this row and the next.
        QTest::newRow("app listed without any")
            << K::loaded << ConnectionsCatalogue::ConnectionsByProvider { { u"stripe"_s, {} } }
            << TileState::needsSetup(u"Connect Stripe"_s);
        QTest::newRow("app not listed") << K::loaded << ConnectionsCatalogue::ConnectionsByProvider {}
                                        << TileState::needsSetup(u"Connect Stripe"_s);
        // The map is filled here too, so a failed listing must win over connections that are
        // present.
        QTest::newRow("listing failed") << K::unreachable << stripe
                                        << TileState::failed(u"Could not reach Bright Ledger"_s);
    }

    void aWidgetWithoutAUsableConnection()
    {
        QFETCH(AppEnvironment::ConnectionsKnowledge, knowledge);
        QFETCH(ConnectionsCatalogue::ConnectionsByProvider, connections);
        QFETCH(TileState, expected);
        AppEnvironment& env = makeEnvironment();
        CoordinatorTestAccess::setConnectionsKnowledge(env, knowledge);
        CoordinatorTestAccess::setConnectionsByProvider(env, connections);
        // The widget has no integration id (std::nullopt), which is what makes it unconnected even
        // when the provider has connections to pick from.
        QCOMPARE(env.refresher().unconnectedTileState(metricWidget(u"a"_s, u"stripe"_s, std::nullopt, u"revenue"_s)),
            expected);
    }

    void aFailedMetricIsShownAndLogged_data()
    {
        QTest::addColumn<QJsonObject>("failure");
        QTest::addColumn<bool>("showsFigure"); // of the same metric and range, from the cache
        QTest::addColumn<TileState>("expected");
        QTest::addColumn<QString>("logLine");

        const auto failure = [](const QString& code, const QString& message) {
            return QJsonObject { { u"ok"_s, false }, { u"integrationId"_s, u"int_1"_s }, { u"metric"_s, u"revenue"_s },
                { u"code"_s, code }, { u"message"_s, message } };
        };
        // The delay must add ", retry in 30s" to the log line while the tile shows the bare
        // message.
        QJsonObject limited = failure(u"rate_limited"_s, u"Slow down"_s);
        limited.insert(u"retryAfterSeconds"_s, 30);
        QTest::newRow("retry-after reaches the log only")
            << limited << false << TileState::failed(u"Slow down"_s)
            << u"stripe/revenue 30d [day] → rate_limited: Slow down, retry in 30s"_s;
        QTest::newRow("unsupported asks for setup")
            << failure(u"unsupported"_s, u"Choose a plan"_s) << false << TileState::needsSetup(u"Choose a plan"_s)
            << u"stripe/revenue 30d [day] → unsupported: Choose a plan"_s;
        // The unfamiliar code is logged as "unknown", not as "exploded", but its message still
        // reaches both tile and log.
        QTest::newRow("a code this version does not know")
            << failure(u"exploded"_s, u"Boom"_s) << false << TileState::failed(u"Boom"_s)
            << u"stripe/revenue 30d [day] → unknown: Boom"_s;
        // 22 characters repeated 400 times make 8800, with a trailing space, so cutting or
        // trimming the text anywhere would fail the row.
        const QString longMessage = u"The provider said no. "_s.repeated(400);
        QTest::newRow("a very long message, as sent")
            << failure(u"provider_down"_s, longMessage) << false << TileState::failed(longMessage)
            << u"stripe/revenue 30d [day] → provider_down: "_s + longMessage;
        // The empty TileState is only a placeholder; the test body replaces it with the cached
        // figure.
        QTest::newRow("the figure shown stays")
            << failure(u"stale"_s, u"Old"_s) << true << TileState() << u"stripe/revenue 30d [day] → stale: Old"_s;
    }

    void aFailedMetricIsShownAndLogged()
    {
        QFETCH(QJsonObject, failure);
        QFETCH(bool, showsFigure);
        QFETCH(TileState, expected);
        QFETCH(QString, logLine);
        writeLayout({ metricWidget(u"a"_s, u"stripe"_s, u"int_1"_s, u"revenue"_s) });
        AppEnvironment& env = makeEnvironment();
        signIn();
        MetricSeries shown;
        shown.metric = u"revenue"_s;
        shown.value = 12;
        if (showsFigure) {
            env.cache().storeSeries(shown, u"a"_s, TimeRange::month, {});
            // QFETCH made a local copy, so this changes the expectation for the current row only.
            expected = TileState::value(shown);
        }
        m_server->script(u"POST"_s, u"v1/metrics/batch"_s, dev::ScriptedAnswer::reply(200, results({ failure })));

        run(env.refresher().requestRefresh(true));

        QCOMPARE(env.refresher().states().value(u"a"_s), expected);
        // The list is searched for a whole entry, so the line must match exactly, though other
        // lines may stand beside it. On failure all of them are printed.
        QVERIFY2(logLines(u"metric"_s).contains(logLine), qPrintable(logLines(u"metric"_s).join(u'\n')));
    }

    void aWidgetWithoutAMetricLogsAQuestionMark()
    {
        AppEnvironment& env = makeEnvironment();
        MetricFailure failure;
        failure.code = MetricErrorCode::notFound;
        failure.message = u"Gone"_s;
        env.refresher().logMetricFailure(
            metricWidget(u"a"_s, u"github"_s, u"int_1"_s, u"x"_s, TimeRange::day), failure);
        NotchWidget noMetric = metricWidget(u"b"_s, u"github"_s, u"int_1"_s, u"x"_s, TimeRange::quarter);
        // Only the metric is removed; provider and range stay, so the second line differs by "?"
        // and by its range.
        noMetric.metric.reset();
        env.refresher().logMetricFailure(noMetric, failure);
        // Comparing the full list also fixes the order and the count. The two ranges show that the
        // bracketed step follows the range: 24h goes with hour, 90d with week.
        QCOMPARE(logLines(u"metric"_s),
            (QStringList { u"github/x 24h [hour] → not_found: Gone"_s, u"github/? 90d [week] → not_found: Gone"_s }));
    }

    void aFailedBatch_data()
    {
        QTest::addColumn<dev::ScriptedAnswer>("answer");
        QTest::addColumn<TileState>("expected");
        QTest::addColumn<QString>("logged"); // the start of the log line's error

        using A = dev::ScriptedAnswer;
        QTest::newRow("rate limited") << A::reply(429).withRetryAfter("30").sticky()
                                      << TileState::failed(u"Too many requests — retrying shortly"_s)
                                      << u"rateLimited(retryAfter: 30)"_s;
        // The logged text stops after the status because it is matched as a prefix, leaving the
        // rest of the error free to vary.
        QTest::newRow("refused with a message")
            << A::problem(500, u"boom"_s, u"The batch was too big"_s).sticky()
            << TileState::failed(u"The batch was too big"_s) << u"server(status: 500"_s;
        QTest::newRow("refused without one")
            << A::reply(503).sticky() << TileState::failed(u"Bright Ledger refused that request"_s)
            << u"server(status: 503"_s;
        // Unlike the other refusals, this one asks for setup instead of showing a failure.
        QTest::newRow("token refused") << A::reply(401).sticky() << TileState::needsSetup(u"Sign in again"_s)
                                       << u"unauthorized"_s;
        QTest::newRow("no answer") << A::dropConnection().sticky()
                                   << TileState::failed(u"Could not reach Bright Ledger"_s) << u"transport("_s;
        QTest::newRow("not JSON") << A::reply(200, QByteArray("nope")).sticky()
                                  << TileState::failed(u"Could not read that response"_s) << u"decoding("_s;
        // Two entries for two widgets, so the length is right and the row fails on decoding alone:
        // one "ok" is a string, the other is absent.
        QTest::newRow("a result of no known kind")
            << A::reply(200, results({ QJsonObject { { u"ok"_s, u"maybe"_s } }, QJsonObject {} })).sticky()
            << TileState::failed(u"Could not read that response"_s) << u"decoding("_s;
        // 1e999 is beyond the range of a double, which ends near 1.8e308. The JSON is written by
        // hand because QJsonDocument would write an infinite number as null. The second entry is
        // well formed, yet its message "x" must not show: one unreadable entry fails the whole
        // batch.
        QTest::newRow("an infinite figure") << A::reply(200,
            QByteArray(R"({"results":[{"ok":true,"series":{"metric":"revenue","unit":"count","value":1e999,)"
                       R"("points":[],"granularity":"day","range":"30d","from":"a","to":"b","generatedAt":"c"}},)"
                       R"({"ok":false,"metric":"revenue","code":"stale","message":"x"}]})"))
                                                   .sticky()
                                            << TileState::failed(u"Could not read that response"_s) << u"decoding("_s;
    }

    // A tile that shows a figure keeps it; the others show the error.
    void aFailedBatch()
    {
        QFETCH(dev::ScriptedAnswer, answer);
        QFETCH(TileState, expected);
        QFETCH(QString, logged);
        // Both widgets travel in one batch, but only "warm" gets a cached figure, so a single
        // failure shows both outcomes.
        writeLayout({ metricWidget(u"warm"_s, u"stripe"_s, u"int_1"_s, u"revenue"_s),
            metricWidget(u"cold"_s, u"stripe"_s, u"int_1"_s, u"mrr"_s) });
        AppEnvironment& env = makeEnvironment();
        signIn();
        MetricSeries cached;
        cached.metric = u"revenue"_s;
        env.cache().storeSeries(cached, u"warm"_s, TimeRange::month, {});
        m_server->script(u"POST"_s, u"v1/metrics/batch"_s, answer);

        run(env.refresher().requestRefresh(true));

        QCOMPARE(env.refresher().states().value(u"warm"_s), TileState::value(cached));
        QCOMPARE(env.refresher().states().value(u"cold"_s), expected);
        // A failed batch must still clear the refreshing marks, or the tiles would look busy after
        // the refresh has ended.
        QVERIFY(m_port->lastTileData().refreshingIDs.isEmpty());
        const QStringList lines = logLines(u"metric"_s);
        // One line stands for the whole batch, not one per widget. The size is tested first
        // because constFirst needs a non-empty list.
        QVERIFY2(lines.size() == 1 && lines.constFirst().startsWith(u"batch of 2 failed: "_s + logged),
            qPrintable(lines.join(u'\n')));
    }

    void anAnswerOfTheWrongLengthAppliesNothing()
    {
        writeLayout({ metricWidget(u"a"_s, u"stripe"_s, u"int_1"_s, u"revenue"_s),
            metricWidget(u"b"_s, u"stripe"_s, u"int_1"_s, u"mrr"_s) });
        AppEnvironment& env = makeEnvironment();
        signIn();
        // One result for two widgets. Its metric matches widget "a", but it must not be applied
        // even there, since both tiles are expected to stay loading.
        const QJsonObject failure { { u"ok"_s, false }, { u"metric"_s, u"revenue"_s }, { u"code"_s, u"stale"_s },
            { u"message"_s, u"x"_s } };
        m_server->script(u"POST"_s, u"v1/metrics/batch"_s, dev::ScriptedAnswer::reply(200, results({ failure })));

        run(env.refresher().requestRefresh(true));

        QCOMPARE(env.refresher().states().value(u"a"_s), TileState::loading());
        QCOMPARE(env.refresher().states().value(u"b"_s), TileState::loading());
        QVERIFY(m_port->lastTileData().refreshingIDs.isEmpty());
        // The failure inside the short answer must not be logged either.
        QVERIFY(logLines(u"metric"_s).isEmpty());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestTileTexts)
#include "tst_tile_texts.moc"
