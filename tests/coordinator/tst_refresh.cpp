/*
 * Drives the tile refresher of an AppEnvironment against a local development server, and compares
 * three views of the result: the refresher's own states, the tile data last handed to the port,
 * and the requests the server recorded. A test writes its layout, builds the environment, signs in
 * where needed and then starts a refresh. Full refreshes go out as POST batches and single-widget
 * ones as GET queries, so counting each kind shows which path ran. Waits inside the refresher run
 * on a manual clock, while network traffic needs the real event loop, so tests mix advance() with
 * QTRY macros and short qWait() calls.
 */
#include "backend/metrics_cache.h"
#include "core/logic/energy_policy.h"
#include "environment_fixture.h"
#include "notch/model/notch_layout_model.h"
#include "support/coro.h"

#include <QJsonArray>
#include <QtTest>

#include <chrono>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Counts full refreshes by their traffic: a layout of up to twelve backend tiles sends one batch
// per pass.
QList<dev::RecordedRequest> batches(const dev::DevServer& server)
{
    return server.requests(u"POST"_s, u"v1/metrics/batch"_s);
}

// Counts the fetches made for one widget alone, which do not use the batch endpoint.
QList<dev::RecordedRequest> queries(const dev::DevServer& server)
{
    return server.requests(u"GET"_s, u"v1/metrics/query"_s);
}

// Returns a copy of the widget as the layout model holds it now, or nothing if the id is not in
// the layout. Tests use it to see edits and repairs made during a refresh.
std::optional<NotchWidget> widgetNamed(const AppEnvironment& env, const QString& id)
{
    for (const NotchWidget& w : env.layoutModel().layout().widgets) {
        if (w.id == id)
            return w;
    }
    return std::nullopt;
}

// A failure as the backend reports it for one metric: the tests send it with HTTP status 200, so
// only the "ok" field marks it as failed. The metric is fixed to revenue, which is also the metric
// of the widgets it is sent for.
QByteArray failureBody(const QString& code, const QString& message)
{
    return QJsonDocument(QJsonObject { { u"ok"_s, false }, { u"metric"_s, u"revenue"_s }, { u"code"_s, code },
                             { u"message"_s, message } })
        .toJson();
}

} // namespace

// QObject has to stay the first base class, as moc requires. The fixture is a private base that
// supplies the server, port and clock members.
class TestRefresh : public QObject, EnvironmentFixture {
    Q_OBJECT

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // Signed out, the refresh ends without a request, yet each tile still gets a state. The
    // divider has no metric to fetch and gets the same "Sign in" state as the metric tile.
    void signedOutEveryTileAsksToSignIn()
    {
        NotchWidget divider;
        divider.id = u"d"_s;
        divider.kind = WidgetKind::divider;
        divider.size = WidgetSize::oneByOne;
        writeLayout({ metricWidget(u"a"_s, u"stripe"_s, u"int_1"_s, u"revenue"_s), divider });
        AppEnvironment& env = makeEnvironment();

        run(env.refresher().requestRefresh(true));

        const TileState signIn = TileState::needsSetup(u"Sign in"_s);
        QCOMPARE(env.refresher().states(), (AppEnvironment::TileStates { { u"a"_s, signIn }, { u"d"_s, signIn } }));
        QCOMPARE(m_port->lastTileData().states, env.refresher().states());
        QVERIFY(batches(*m_server).isEmpty());
    }

    void everyBackendTileGetsItsFigureFromBatchesOfTwelve()
    {
        const dev::Integration& connection = onlyConnection();
        QList<NotchWidget> widgets;
        for (int i = 0; i < 13; ++i) {
            // The modulo reuses metrics when the connection offers fewer than thirteen, so the
            // number of tiles does not depend on the server's sample data.
            const QString metric = connection.availableMetrics.at(i % connection.availableMetrics.size());
            widgets.append(metricWidget(u"w%1"_s.arg(i), connection.provider, connection.id, metric));
        }
        writeLayout(widgets);
        AppEnvironment& env = makeEnvironment();
        signIn();

        run(env.refresher().requestRefresh(true));

        for (const NotchWidget& w : widgets) {
            const TileState state = env.refresher().states().value(w.id);
            const MetricSeries* series = state.series();
            QVERIFY2(series, qPrintable(w.id));
            QCOMPARE(series->metric, *w.metric);
            // Each figure also goes into the cache under widget id, range and parameters, and must
            // equal the one on the tile.
            QCOMPARE(env.cache().cachedSeries(w.id, w.range, w.params), std::optional(*series));
        }
        const QList<dev::RecordedRequest> sent = batches(*m_server);
        // Thirteen tiles make one full batch of 12 and a second one holding the single tile left
        // over.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).json().value(u"requests"_s).toArray().size(), 12);
        QCOMPARE(sent.at(1).json().value(u"requests"_s).toArray().size(), 1);
        QCOMPARE(m_port->lastTileData().states, env.refresher().states());
        QVERIFY(m_port->lastTileData().refreshingIDs.isEmpty());
    }

    void aWarmCacheShowsItsFiguresBeforeTheBatchAnswers()
    {
        const dev::Integration& connection = onlyConnection();
        const QString metric = connection.availableMetrics.first();
        // Same connection and metric as the warm tile, but another id and range, so the figure
        // cached below does not apply to it.
        writeLayout({ metricWidget(u"warm"_s, connection.provider, connection.id, metric),
            metricWidget(u"cold"_s, connection.provider, connection.id, metric, TimeRange::week) });
        AppEnvironment& env = makeEnvironment();
        signIn();
        MetricSeries cached;
        cached.metric = metric;
        cached.value = 7;
        // Id, range and parameters must match the widget's for the lookup to hit. The value 7 only
        // has to differ from what the server will answer.
        env.cache().storeSeries(cached, u"warm"_s, TimeRange::month, {});

        NotchTileData shownWhenAsked;
        // Copies what the port shows at the moment the batch reaches the server, which is before
        // its answer can have changed a tile.
        connect(m_server.get(), &dev::DevServer::requestReceived, this, [&](const dev::RecordedRequest& request) {
            if (request.path == u"v1/metrics/batch"_s)
                shownWhenAsked = m_port->lastTileData();
        });
        run(env.refresher().requestRefresh(true));

        QCOMPARE(shownWhenAsked.states.value(u"warm"_s), TileState::value(cached));
        QCOMPARE(shownWhenAsked.states.value(u"cold"_s), TileState::loading());
        // A tile showing a cached figure still counts as refreshing until the batch has answered.
        QCOMPARE(shownWhenAsked.refreshingIDs, (QSet { u"warm"_s, u"cold"_s }));
        QVERIFY(env.refresher().states().value(u"warm"_s).series());
        // The server's answer must have taken the place of the cached 7.
        QVERIFY(env.refresher().states().value(u"warm"_s) != TileState::value(cached));
    }

    // A full refresh over tiles that show figures: neither a cached figure nor a failure of the
    // batch or of the metric takes the place of what is shown.
    void aFullRefreshLeavesShownFiguresInPlace_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("the batch answers") << u"figures"_s;
        QTest::newRow("the batch fails") << u"batch error"_s;
        QTest::newRow("the metric fails") << u"metric error"_s;
    }

    void aFullRefreshLeavesShownFiguresInPlace()
    {
        QFETCH(QString, answer);
        const dev::Integration& connection = onlyConnection();
        const NotchWidget widget = metricWidget(u"a"_s, connection.provider, connection.id, u"revenue"_s);
        writeLayout({ widget });
        AppEnvironment& env = makeEnvironment();
        signIn();
        // This first refresh has to succeed so that the tile shows a figure; the failing answers
        // are therefore scripted only after it.
        run(env.refresher().requestRefresh(true));
        const TileState shown = env.refresher().states().value(u"a"_s);
        QVERIFY(shown.series());
        // Puts a figure 1000 higher in the cache. If the next refresh took the cached one again,
        // the tile would visibly change and the comparison below would fail.
        MetricSeries other = *shown.series();
        other.value += 1000;
        env.cache().storeSeries(other, u"a"_s, widget.range, widget.params);

        if (answer == u"batch error"_s) {
            m_server->script(u"POST"_s, u"v1/metrics/batch"_s, dev::ScriptedAnswer::reply(500, "{}"));
        } else if (answer == u"metric error"_s) {
            const QJsonObject failure
                = QJsonDocument::fromJson(failureBody(u"provider_down"_s, u"Down for maintenance"_s)).object();
            // The batch as a whole succeeds here and its one result is a failure, unlike the 500
            // above, where no result comes back at all.
            m_server->script(u"POST"_s, u"v1/metrics/batch"_s,
                dev::ScriptedAnswer::reply(
                    200, QJsonDocument(QJsonObject { { u"results"_s, QJsonArray { failure } } }).toJson()));
        }
        // Starts empty, so the test fails if no batch is sent, instead of comparing against a
        // default state.
        std::optional<TileState> whenAsked;
        connect(m_server.get(), &dev::DevServer::requestReceived, this, [&](const dev::RecordedRequest& request) {
            if (request.path == u"v1/metrics/batch"_s)
                whenAsked = m_port->lastTileData().states.value(u"a"_s);
        });
        run(env.refresher().requestRefresh(true));

        QCOMPARE(whenAsked, std::optional(shown));
        // With fresh figures the value may rightly differ from the earlier one, so that row checks
        // only that a figure is shown.
        if (answer != u"figures"_s)
            QCOMPARE(env.refresher().states().value(u"a"_s), shown);
        QVERIFY(env.refresher().states().value(u"a"_s).series());
        QCOMPARE(m_port->lastTileData().states, env.refresher().states());
    }

    void requestsDuringARefreshGiveExactlyOneMore()
    {
        const dev::Integration& connection = onlyConnection();
        writeLayout({ metricWidget(u"a"_s, connection.provider, connection.id, connection.availableMetrics.first()) });
        AppEnvironment& env = makeEnvironment();
        signIn();
        // The delay holds the first refresh open long enough for the three further requests to
        // arrive while it runs.
        m_server->script(u"POST"_s, u"v1/metrics/batch"_s, dev::ScriptedAnswer::delayed(300ms));

        int done = 0;
        spawn(requestCounted(&env, true, &done));
        // Waits until the first batch is at the server; only then are the next requests certain to
        // fall inside a running refresh.
        QTRY_COMPARE(batches(*m_server).size(), 1);
        for (int i = 0; i < 3; ++i)
            spawn(requestCounted(&env, true, &done));
        // All four callers complete, including the three whose requests were merged into one pass.
        QTRY_COMPARE(done, 4);

        // Four requests give two batches: the one in flight and a single follow-up for the other
        // three. The generation counts requests and not passes, so it reaches 4.
        QCOMPARE(batches(*m_server).size(), 2);
        QCOMPARE(env.refresher().refreshGeneration(), 4);
    }

    // In each row something happens to the tile while its batch is under way, and the batch's
    // figure, by then out of date, must not appear on it.
    void aNewerStateDuringTheBatchWins_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<TileState>("expected");
        QTest::newRow("widget removed") << u"remove"_s << TileState::loading();
        QTest::newRow("range changed") << u"range"_s << TileState::loading();
        QTest::newRow("refreshed alone") << u"alone"_s << TileState::failed(u"Down for maintenance"_s);
    }

    void aNewerStateDuringTheBatchWins()
    {
        QFETCH(QString, change);
        QFETCH(TileState, expected);
        const dev::Integration& connection = onlyConnection();
        const NotchWidget widget = metricWidget(u"a"_s, connection.provider, connection.id, u"revenue"_s);
        writeLayout({ widget });
        AppEnvironment& env = makeEnvironment();
        signIn();
        // Leaves 400 ms between the batch's arrival and its answer, so that the change made in the
        // handler, including a complete single-widget fetch, is in place first.
        m_server->script(u"POST"_s, u"v1/metrics/batch"_s, dev::ScriptedAnswer::delayed(400ms));
        m_server->script(u"GET"_s, u"v1/metrics/query"_s,
            dev::ScriptedAnswer::reply(200, failureBody(u"provider_down"_s, u"Down for maintenance"_s)));

        connect(m_server.get(), &dev::DevServer::requestReceived, this, [&](const dev::RecordedRequest& request) {
            // The single-widget fetch started below raises this signal too; without the filter it
            // would start itself again.
            if (request.path != u"v1/metrics/batch"_s)
                return;
            if (change == u"remove"_s) {
                env.layoutModel().removeWidget(u"a"_s);
            } else if (change == u"range"_s) {
                NotchWidget reranged = widget;
                reranged.range = TimeRange::week;
                env.layoutModel().replaceWidget(reranged);
            } else {
                // Goes through the GET query, which is scripted to fail. The newer failure must
                // outlast the older batch's success.
                spawn(env.refresher().performWidgetRefresh(u"a"_s));
            }
        });
        run(env.refresher().requestRefresh(true));

        QCOMPARE(env.refresher().states().value(u"a"_s), expected);
        QCOMPARE(m_port->lastTileData().states.value(u"a"_s), expected);
    }

    // The widget names a connection the backend does not have. The first batch brings that to
    // light, the refresher puts the only connection of that provider in its place, and a second
    // batch fetches the figure. That makes two batches from one request.
    void aVanishedConnectionIsReplacedAndFilledInASecondPass()
    {
        const dev::Integration& connection = onlyConnection();
        writeLayout({ metricWidget(u"a"_s, connection.provider, u"int_gone"_s, connection.availableMetrics.first()) });
        AppEnvironment& env = makeEnvironment();
        signIn();

        run(env.refresher().requestRefresh(true));

        QCOMPARE(widgetNamed(env, u"a"_s)->integrationId, std::optional(connection.id));
        QVERIFY(env.refresher().states().value(u"a"_s).series());
        QCOMPARE(batches(*m_server).size(), 2);
        QVERIFY(m_port->lastTileData().refreshingIDs.isEmpty());
    }

    // The repair reads the widget as it is after the batch, not as it was before it.
    void anEditDuringTheRepairSurvives_data()
    {
        QTest::addColumn<std::optional<QString>>("picked"); // a connection the user picks meanwhile
        QTest::newRow("renamed") << std::optional<QString>();
        QTest::newRow("given another connection") << std::optional(u"int_picked"_s);
    }

    void anEditDuringTheRepairSurvives()
    {
        QFETCH(std::optional<QString>, picked);
        const dev::Integration& connection = onlyConnection();
        const NotchWidget widget
            = metricWidget(u"a"_s, connection.provider, u"int_gone"_s, connection.availableMetrics.first());
        writeLayout({ widget });
        AppEnvironment& env = makeEnvironment();
        signIn();
        // Gives the edit time to land while the first batch is out, before the repair looks at the
        // widget.
        m_server->script(u"POST"_s, u"v1/metrics/batch"_s, dev::ScriptedAnswer::delayed(300ms));

        NotchWidget edited = widget;
        edited.title = u"Takings"_s;
        if (picked)
            edited.integrationId = picked;
        bool editedOnce = false;
        connect(m_server.get(), &dev::DevServer::requestReceived, this, [&](const dev::RecordedRequest& request) {
            // The repair may send a second batch, which raises the signal again. Applying the edit
            // twice would put the dead connection id back, so std::exchange lets it through once.
            if (request.path == u"v1/metrics/batch"_s && !std::exchange(editedOnce, true))
                env.layoutModel().replaceWidget(edited);
        });
        run(env.refresher().requestRefresh(true));

        const std::optional<NotchWidget> now = widgetNamed(env, u"a"_s);
        QCOMPARE(now->title, std::optional(u"Takings"_s));
        // Adopted in place of the dead one, or the user's pick kept.
        QCOMPARE(now->integrationId, std::optional(picked.value_or(connection.id)));
    }

    void theLoopFollowsTheCadenceFromTheEndOfEachRefresh()
    {
        const dev::Integration& connection = onlyConnection();
        writeLayout({ metricWidget(u"a"_s, connection.provider, connection.id, connection.availableMetrics.first()) });
        AppEnvironment& env = makeEnvironment();
        signIn();
        // Taken from the same policy and conditions the loop works with, so the test follows a
        // change of cadence. It is rounded to milliseconds, the unit the clock counts in.
        const Milliseconds interval
            = std::chrono::round<Milliseconds>(*EnergyPolicy::refreshCadence(env.gate().conditions()).interval());

        env.refresher().startRefreshLoop();
        QTRY_COMPARE(batches(*m_server).size(), 1);
        // Waits until the loop is asleep for the full interval, which shows that the interval
        // starts at the end of the refresh. Advancing earlier would move time before the sleep had
        // begun.
        QTRY_COMPARE(m_clock.nextWakeIn(), std::optional(interval));
        m_clock.advance(interval - 1ms);
        // Real time for a request sent too early to reach the server; without it the unchanged
        // count would prove nothing.
        QTest::qWait(50);
        QCOMPARE(batches(*m_server).size(), 1);
        m_clock.advance(1ms);
        QTRY_COMPARE(batches(*m_server).size(), 2);

        // Locked: no refresh, another look every 30 s; unlocked, the next look refreshes.
        EnergyConditions locked = env.gate().conditions();
        locked.screenLocked = true;
        env.gate().setConditions(locked);
        // The second refresh must be over and the loop asleep again before the clock moves. The
        // interval is the old one, since the sleep is cut short neither by the lock nor by its new
        // conditions.
        QTRY_COMPARE(m_clock.nextWakeIn(), std::optional(interval));
        m_clock.advance(interval);
        QCOMPARE(m_clock.nextWakeIn(), std::optional(Milliseconds(30s)));
        m_clock.advance(30s);
        QTest::qWait(50);
        QCOMPARE(batches(*m_server).size(), 2);
        locked.screenLocked = false;
        env.gate().setConditions(locked);
        m_clock.advance(30s);
        QTRY_COMPARE(batches(*m_server).size(), 3);
    }

    // The first press starts the spin at clock time 0. At 699 ms it still spins, and it ends once
    // 700 ms are reached.
    void theRefreshButtonSpinsAtLeastSevenTenthsOfASecond()
    {
        writeLayout({});
        AppEnvironment& env = makeEnvironment();
        signIn();

        spawn(env.refresher().refreshNow());
        QVERIFY(m_port->lastTileData().isRefreshing);
        QCOMPARE(env.refresher().refreshGeneration(), 1);
        // The refresh itself is over at once (no widgets); the button still spins.
        spawn(env.refresher().refreshNow());
        // Still 1: a press during the spin is ignored and does not start a refresh.
        QCOMPARE(env.refresher().refreshGeneration(), 1);
        m_clock.advance(699ms);
        QVERIFY(m_port->lastTileData().isRefreshing);
        m_clock.advance(1ms);
        QTRY_VERIFY(!m_port->lastTileData().isRefreshing);
    }

    // The edits come at 0, 100 and 200 ms, and the loop leaves the clock at 300 ms. Another 149 ms
    // makes 249 ms since the last edit and nothing is sent; one more makes 250 ms and the single
    // fetch goes out. Each edit restarts the wait.
    void aBurstOfEditsFetchesOnceForTheLastOne()
    {
        const dev::Integration& connection = onlyConnection();
        NotchWidget widget = metricWidget(u"a"_s, connection.provider, connection.id, u"revenue"_s);
        writeLayout({ widget });
        AppEnvironment& env = makeEnvironment();
        signIn();

        for (const TimeRange range : { TimeRange::week, TimeRange::quarter, TimeRange::year }) {
            widget.range = range;
            env.layoutModel().replaceWidget(widget);
            env.refresher().refreshWidget(u"a"_s);
            // The tile turns to loading at once, although the fetch itself waits for the edits to
            // stop.
            QCOMPARE(env.refresher().states().value(u"a"_s), TileState::loading());
            m_clock.advance(100ms);
        }
        m_clock.advance(149ms);
        QTest::qWait(50);
        QVERIFY(queries(*m_server).isEmpty());
        m_clock.advance(1ms);
        QTRY_VERIFY(env.refresher().states().value(u"a"_s).series());

        QCOMPARE(queries(*m_server).size(), 1);
        // The year range travels as "12m". Seeing it here shows that the fetch used the last of
        // the three ranges.
        QCOMPARE(queries(*m_server).constFirst().queryValue(u"range"), std::optional(u"12m"_s));
        QCOMPARE(env.refresher().states().value(u"a"_s).series()->range, TimeRange::year);
        QVERIFY(batches(*m_server).isEmpty());
    }

    void aWidgetRefreshedAlone_data()
    {
        QTest::addColumn<QString>("metric");
        QTest::addColumn<QByteArray>("answer"); // empty: the server's own; "drop": no answer at all
        QTest::addColumn<bool>("fullRefresh");
        QTest::addColumn<std::optional<TileState>>("expected"); // none: the server's figure

        const std::optional<TileState> figure;
        QTest::newRow("figure") << u"revenue"_s << QByteArray() << false << figure;
        QTest::newRow("unsupported") << u"revenue"_s << failureBody(u"unsupported"_s, u"Choose a plan"_s) << false
                                     << std::optional(TileState::needsSetup(u"Choose a plan"_s));
        QTest::newRow("auth failed") << u"revenue"_s << failureBody(u"auth_failed"_s, u"Reconnect"_s) << false
                                     << std::optional(TileState::failed(u"Reconnect"_s));
        // From this row on, one widget's fetch cannot settle the matter, and a full refresh takes
        // over. For these rows the test does not look at the expected state, only at the
        // generation and the published tiles.
        QTest::newRow("connection gone") << u"revenue"_s << failureBody(u"not_found"_s, u"Gone"_s) << true << figure;
        QTest::newRow("no answer") << u"revenue"_s << QByteArray("drop") << true << figure;
        QTest::newRow("no metric") << QString() << QByteArray() << true << figure;
    }

    void aWidgetRefreshedAlone()
    {
        QFETCH(QString, metric);
        QFETCH(QByteArray, answer);
        QFETCH(bool, fullRefresh);
        QFETCH(std::optional<TileState>, expected);
        const dev::Integration& connection = onlyConnection();
        writeLayout({ metricWidget(
            u"a"_s, connection.provider, connection.id, metric.isEmpty() ? std::nullopt : std::optional(metric)) });
        AppEnvironment& env = makeEnvironment();
        signIn();
        // Only the GET query is cut off, so the full refresh that follows can still reach the
        // batch endpoint.
        if (answer == "drop")
            m_server->script(u"GET"_s, u"v1/metrics/query"_s, dev::ScriptedAnswer::dropConnection().sticky());
        else if (!answer.isEmpty())
            m_server->script(u"GET"_s, u"v1/metrics/query"_s, dev::ScriptedAnswer::reply(200, answer));

        run(env.refresher().performWidgetRefresh(u"a"_s));

        // A single-widget refresh does not raise the generation; a value of 1 therefore means it
        // fell back to a full refresh.
        QCOMPARE(env.refresher().refreshGeneration(), fullRefresh ? 1 : 0);
        if (!fullRefresh && expected) {
            QCOMPARE(env.refresher().states().value(u"a"_s), *expected);
        } else if (!fullRefresh) {
            const TileState state = env.refresher().states().value(u"a"_s);
            const MetricSeries* series = state.series();
            QVERIFY(series);
            // The single-widget path stores its figure in the cache too, just as the batch path
            // does.
            QCOMPARE(env.cache().cachedSeries(u"a"_s, TimeRange::month, {}), std::optional(*series));
        }
        QCOMPARE(m_port->lastTileData().states, env.refresher().states());
        QVERIFY(m_port->lastTileData().refreshingIDs.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRefresh)
#include "tst_refresh.moc"
