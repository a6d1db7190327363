// Custom-app runs through real Node.js: the runner script of the build, or a scripted stand-in
// where an answer no real app can give is needed.
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "custom_app_support.h"
#include "environment_fixture.h"
#include "notch/model/notch_layout_model.h"
#include "runtime/runs/connector_scheduler.h"
#include "runtime/runs/plugin_runner_error.h"
#include "runtime/runs/plugin_scheduler.h"
#include "runtime/runs/run_log.h"
#include "support/coro.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The value is a thousand times the token's length, so the tile tells which token arrived: "abcd"
// gives 4000 and "abcde" gives 5000. A token stored as "  abcd\n" without trimming would give
// 7000.
const QByteArray kAcmeEntry = R"(
export async function fetchMetric(request, ctx) {
  return { value: ctx.credentials.token.length * 1000, previousValue: 4000 };
}
export async function connect(ctx) { return { accountLabel: 'Acme' }; }
)";

// A plugin exports run and finds its token under ctx.secrets, while an app exports fetchMetric and
// uses ctx.credentials. The token "abc" gives 3 * 10 = 30.
const QByteArray kStarsEntry = R"(
export async function run(ctx) { return { value: ctx.secrets.token.length * 10 }; }
)";

// The promise never settles, and the interval keeps Node's event loop busy. Without the interval
// Node would exit as soon as nothing was left to wait for, and the run would end on its own
// instead of reaching its time limit.
const QByteArray kHangingEntry = R"(
export async function fetchMetric() { return new Promise(() => { setInterval(() => {}, 1000); }); }
)";

// Gives nullopt both for a widget with no state and for one whose state carries no figure, such as
// a failure. Tests that must tell these two apart look at states() directly.
std::optional<double> figure(const AppEnvironment& env, const QString& id)
{
    const TileState state = env.refresher().states().value(id);
    const MetricSeries* series = state.series();
    return series ? std::optional(series->value) : std::nullopt;
}

// Whether a process has `argument` among its arguments.
bool someProcessRuns(const QString& argument)
{
    // The command line in /proc separates arguments with NUL bytes, so the search compares whole
    // arguments. A longer path that merely contains the wanted one does not match.
    const QByteArray wanted = QFile::encodeName(argument);
    // The listing also holds directories that are not processes, such as /proc/sys, and a process
    // may end between the listing and the open. Both simply fail to open and are passed over.
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile commandLine(u"/proc/"_s + pid + u"/cmdline"_s);
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().split('\0').contains(wanted))
            return true;
    }
    return false;
}

// Gives nullopt while the schedule has no record of the app. That is how the tests tell "not
// fetched yet" from "fetched at some time", whatever the outcome of the fetch was.
std::optional<QDateTime> lastFetch(const AppEnvironment& env, const QString& appID)
{
    const auto found = env.connectorSchedule().records().constFind(appID);
    return found == env.connectorSchedule().records().cend() ? std::nullopt : std::optional(found->at);
}

} // namespace

class TestCustomAppRuns : public QObject, EnvironmentFixture {
    Q_OBJECT

    QTemporaryDir m_scratch;

    // The time limit goes into the manifest. The default leaves Node.js ample time to start; the
    // test of a hanging app passes 300 ms to reach the limit quickly.
    void installAcme(const QByteArray& entry = kAcmeEntry, qint64 timeoutMs = 5000)
    {
        writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, acmeApp(timeoutMs), entry);
    }

    void installStars()
    {
        writeAppFolder(AppPaths::metricsDirectory(), u"stars"_s, pluginManifest(u"Stars"_s), kStarsEntry);
    }

private slots:
    // A failure here ends the class before its first test, so a machine without Node.js gives one
    // clear message instead of a row of unexpected tile texts.
    void initTestCase() { QVERIFY2(!QStandardPaths::findExecutable(u"node"_s).isEmpty(), "these tests run Node.js"); }
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // Folders placed in the support folders fill their tiles once enabled; until then they ask for it.
    void pluginAndAppFillTheirTiles()
    {
        installStars();
        installAcme();
        // Two widgets share one metric of the app with different ranges, and the last names a
        // plugin that is not installed. An id without a slash belongs to a plugin, one with a
        // slash to an app.
        writeLayout({ customWidget(u"p"_s, u"stars"_s), customWidget(u"a1"_s, u"acme/mrr"_s),
            customWidget(u"a2"_s, u"acme/mrr"_s, TimeRange::week), customWidget(u"orphan"_s, u"nothing"_s) });
        AppEnvironment& env = makeEnvironment();
        QCOMPARE(run(env.customApps().storeCredential(u"stars"_s, u"token"_s, u"abc"_s)), std::nullopt);
        QCOMPARE(run(env.customApps().storeCredential(u"acme"_s, u"token"_s, u"  abcd\n"_s)), std::nullopt);
        // An update that changes nothing still makes the registries read their folders, so both
        // are known from here on and wait for approval.
        env.preferences().updateSettings([](AppSettings&) {});

        run(env.customApps().runCustomApps());
        QCOMPARE(env.refresher().states().value(u"p"_s), TileState::needsSetup(u"Enable in Settings"_s));
        QCOMPARE(env.refresher().states().value(u"a1"_s), TileState::needsSetup(u"Enable in Settings"_s));
        QVERIFY2(!env.refresher().states().contains(u"orphan"_s), "a widget of no installed plugin is left alone");

        approveEverything(env);
        QVERIFY(installedApp(env, u"acme"_s)->state.isReady());
        run(env.customApps().runCustomApps());
        // The token "abc" gives 3 * 10 = 30, and the trimmed "abcd" gives 4 * 1000 = 4000. Both
        // app widgets get the same figure because the entry ignores the request, but each keeps
        // its own range, as checked below.
        QCOMPARE(figure(env, u"p"_s), 30.0);
        QCOMPARE(figure(env, u"a1"_s), 4000.0);
        QCOMPARE(figure(env, u"a2"_s), 4000.0);
        QCOMPARE(env.refresher().states().value(u"a1"_s).series()->currency, u"USD"_s);
        QCOMPARE(env.refresher().states().value(u"a2"_s).series()->range, TimeRange::week);
        QCOMPARE(m_port->lastTileData().states, env.refresher().states());

        // Within the interval nothing runs again; once it has passed, both run.
        const std::optional<QDateTime> fetched = lastFetch(env, u"acme"_s);
        QVERIFY(fetched);
        m_clock.advance(10s);
        run(env.customApps().runCustomApps());
        QCOMPARE(lastFetch(env, u"acme"_s), fetched);
        // The plugin's time can be compared with the app's because the test clock stood still
        // during the first pass, so both were recorded at the same instant.
        QCOMPARE(env.pluginSchedule().records().value(u"stars"_s).at, *fetched);
        // Together with the ten seconds above, 3610 seconds have passed since the first fetch.
        // Both records must then carry the new time, which shows that both ran again.
        m_clock.advance(3600s);
        run(env.customApps().runCustomApps());
        QCOMPARE(lastFetch(env, u"acme"_s), m_clock.now());
        QCOMPARE(env.pluginSchedule().records().value(u"stars"_s).at, m_clock.now());
    }

    void approvalStatesShowWithoutRunning_data()
    {
        QTest::addColumn<QString>("widget"); // its custom metric id
        // An empty optional means that the widget gets no state at all. That differs from a
        // default TileState, which would still be an entry in states().
        QTest::addColumn<std::optional<TileState>>("expected");

        QTest::newRow("plugin waiting") << u"waiting"_s
                                        << std::optional(TileState::needsSetup(u"Enable in Settings"_s));
        QTest::newRow("plugin changed") << u"changed"_s
                                        << std::optional(TileState::needsSetup(u"Changed — review it"_s));
        QTest::newRow("plugin not installed") << u"absent"_s << std::optional<TileState>();
        // A plugin named "waiting" does exist, so this row shows that the empty part before the
        // slash is not dropped to find it. The id is not taken for a missing app either, which
        // would give "App not installed".
        QTest::newRow("plugin id with an empty app part") << u"/waiting"_s << std::optional<TileState>();
        QTest::newRow("app waiting") << u"pending/mrr"_s
                                     << std::optional(TileState::needsSetup(u"Enable in Settings"_s));
        QTest::newRow("app wants more") << u"greedy/mrr"_s
                                        << std::optional(TileState::needsSetup(u"Wants more access"_s));
        QTest::newRow("app not installed") << u"gone/mrr"_s << std::optional(TileState::failed(u"App not installed"_s));
        QTest::newRow("app folder invalid")
            << u"broken/mrr"_s
            << std::optional(TileState::failed(u"This folder is named \"broken\" but its manifest says \"other\"."_s));
        QTest::newRow("host credential missing")
            << u"claude/mrr"_s << std::optional(TileState::needsSetup(u"Sign in to Claude Code"_s));
    }

    void approvalStatesShowWithoutRunning()
    {
        QFETCH(QString, widget);
        QFETCH(std::optional<TileState>, expected);
        writeAppFolder(AppPaths::metricsDirectory(), u"waiting"_s, pluginManifest(u"Waiting"_s), kStarsEntry);
        writeAppFolder(AppPaths::metricsDirectory(), u"changed"_s, pluginManifest(u"Changed"_s), kStarsEntry);
        writeAppFolder(AppPaths::connectorsDirectory(), u"pending"_s, appManifest(u"pending"_s));
        writeAppFolder(AppPaths::connectorsDirectory(), u"greedy"_s, appManifest(u"greedy"_s));
        // The folder name and the id in the manifest disagree, which makes the app invalid. The
        // tile then shows the registry's own explanation instead of a short text.
        writeAppFolder(AppPaths::connectorsDirectory(), u"broken"_s, appManifest(u"other"_s));
        QJsonObject claude = appManifest(u"claude"_s);
        claude[u"hostCredentials"_s] = QJsonArray { u"claude_code_oauth"_s };
        writeAppFolder(AppPaths::connectorsDirectory(), u"claude"_s, claude);
        writeLayout({ customWidget(u"w"_s, widget) });
        AppEnvironment& env = makeEnvironment();
        // This first load is needed to learn the grants of the claude app. Approving it with
        // exactly that text gets it past the approval check, so that the missing sign-in is what
        // stops it.
        env.preferences().updateSettings([](AppSettings&) {});
        const QString claudeGrant = installedApp(env, u"claude"_s)->grants.serialized();
        env.preferences().updateSettings([&](AppSettings& s) {
            // Approvals are tied to content: a digest that does not match the plugin gives
            // "Changed", and a grant that does not cover what the app asks for gives "Wants more
            // access". The plugin and app named waiting and pending get no entry.
            s.approvedPlugins.insert(u"changed"_s, u"a digest of other content"_s);
            s.approvedConnectors.insert(u"greedy"_s, u"g1|hosts:|cred:|auth:token"_s);
            s.approvedConnectors.insert(u"claude"_s, claudeGrant);
        });

        run(env.customApps().runCustomApps());
        QCOMPARE(env.refresher().states().contains(u"w"_s), expected.has_value());
        if (expected)
            QCOMPARE(env.refresher().states().value(u"w"_s), *expected);
        // Stopping before the fetch must leave no record. Otherwise the widget would have to wait
        // out an interval after the user had approved the app or signed in.
        QVERIFY2(env.connectorSchedule().records().isEmpty(), "nothing was fetched");
        QVERIFY(env.pluginSchedule().records().isEmpty());
        // The same on every pass.
        run(env.customApps().runCustomApps());
        if (expected)
            QCOMPARE(env.refresher().states().value(u"w"_s), *expected);
    }

    // The credential is asked only of an app that is about to be fetched.
    void anExpiredHostCredentialStopsTheFetchUntilItIsUsable()
    {
        QJsonObject claude = acmeApp();
        claude[u"hostCredentials"_s] = QJsonArray { u"claude_code_oauth"_s };
        writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, claude, kAcmeEntry);
        writeLayout({ customWidget(u"a"_s, u"acme/mrr"_s) });
        AppEnvironment& env = makeEnvironment();
        run(env.customApps().storeCredential(u"acme"_s, u"token"_s, u"abcde"_s));
        approveEverything(env);
        const QString file = QDir::home().filePath(u".claude/.credentials.json"_s);
        // Expiry is judged by the test clock, so the times are set from m_clock and not from the
        // system time. This one lies an hour back, in milliseconds since the epoch.
        const qint64 past = m_clock.now().addSecs(-3600).toMSecsSinceEpoch();
        QVERIFY(writeBytes(file,
            QJsonDocument(QJsonObject { { u"claudeAiOauth"_s,
                              QJsonObject { { u"accessToken"_s, u"tok"_s }, { u"expiresAt"_s, double(past) } } } })
                .toJson()));

        run(env.customApps().runCustomApps());
        QCOMPARE(env.refresher().states().value(u"a"_s), TileState::needsSetup(u"Claude Code sign-in expired"_s));
        // No record is made for the stopped fetch. That lets the later pass fetch just 61 seconds
        // on, without an interval to wait for.
        QVERIFY(!lastFetch(env, u"acme"_s));

        // Two hours ahead leaves the sign-in valid for another 7139 seconds after the clock moves
        // on by 61.
        const qint64 future = m_clock.now().addSecs(7200).toMSecsSinceEpoch();
        QVERIFY(writeBytes(file,
            QJsonDocument(QJsonObject { { u"claudeAiOauth"_s,
                              QJsonObject { { u"accessToken"_s, u"tok"_s }, { u"expiresAt"_s, double(future) } } } })
                .toJson()));
        m_clock.advance(61s); // past the reuse of the last reading
        run(env.customApps().runCustomApps());
        QCOMPARE(figure(env, u"a"_s), 5000.0);
    }

    void aFetchThatTimesOutWaitsItsInterval()
    {
        // The limit of 300 ms runs in real time against a real process that would otherwise not
        // end. One process serves both widgets, so both show the same failure.
        installAcme(kHangingEntry, 300);
        writeLayout({ customWidget(u"a"_s, u"acme/mrr"_s), customWidget(u"b"_s, u"acme/mrr"_s) });
        AppEnvironment& env = makeEnvironment();
        approveEverything(env);

        run(env.customApps().runCustomApps());
        QCOMPARE(env.refresher().states().value(u"a"_s), TileState::failed(u"Timed out"_s));
        QCOMPARE(env.refresher().states().value(u"b"_s), TileState::failed(u"Timed out"_s));
        // A timeout is recorded like a finished fetch. Five seconds later the time is unchanged,
        // so a hanging app is not started again on every pass, even though its widgets have no
        // figure.
        const std::optional<QDateTime> fetched = lastFetch(env, u"acme"_s);
        QVERIFY(fetched);
        m_clock.advance(5s);
        run(env.customApps().runCustomApps());
        QCOMPARE(lastFetch(env, u"acme"_s), fetched);
    }

    void appAnswerTexts_data()
    {
        // The answer is a JavaScript expression that the scripted runner evaluates with the
        // requests in scope. Mapping over them lets an answer repeat the ids it was asked for, so
        // it can be matched to the widgets.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("metric");
        QTest::addColumn<TileState>("expected");
        // When this is set, the figure is compared and the expected state is ignored. The one row
        // that uses it therefore passes a default TileState.
        QTest::addColumn<std::optional<double>>("shows"); // a figure instead

        const QString value = u"{ value: 7, points: [] }"_s;
        QTest::newRow("no outcome for the widget") << u"({ ok: true, outcomes: [] })"_s << u"mrr"_s
                                                   << TileState::failed(u"No answer"_s) << std::optional<double>();
        // The answer claims success and carries a value, yet the tile must fail: the manifest
        // decides which metrics exist, not the app.
        QTest::newRow("metric the manifest lacks")
            << u"({ ok: true, outcomes: requests.map((r) => ({ id: r.id, metric: r.metric, ok: true, result: %1 })) })"_s
                   .arg(value)
            << u"ghost"_s << TileState::failed(u"Unknown metric"_s) << std::optional<double>();
        // The text 'secret detail' comes from the app and must not appear on the tile. The code
        // alone is turned into a text, here "Bad value".
        QTest::newRow("failure shows its code, not its message")
            << u"({ ok: false, outcomes: requests.map((r) => ({ id: r.id, metric: r.metric, ok: false, code: 'bad_result', message: 'secret detail' })) })"_s
            << u"mrr"_s << TileState::failed(u"Bad value"_s) << std::optional<double>();
        QTest::newRow("policy")
            << u"({ ok: false, outcomes: requests.map((r) => ({ id: r.id, metric: r.metric, ok: false, code: 'policy', message: 'x' })) })"_s
            << u"mrr"_s << TileState::failed(u"Blocked"_s) << std::optional<double>();
        // For each request the failure comes first and the success second, both with the same id.
        // The second replaces the first, so the tile shows 7.
        QTest::newRow("the later of two outcomes wins")
            << u"({ ok: true, outcomes: requests.flatMap((r) => [{ id: r.id, metric: r.metric, ok: false, code: 'runtime', message: 'x' }, { id: r.id, metric: r.metric, ok: true, result: %1 }]) })"_s
                   .arg(value)
            << u"mrr"_s << TileState() << std::optional(7.0);
        QTest::newRow("unreadable output")
            << u"'not json'"_s << u"mrr"_s << TileState::failed(u"Bad output"_s) << std::optional<double>();
    }

    void appAnswerTexts()
    {
        QFETCH(QString, answer);
        QFETCH(QString, metric);
        QFETCH(TileState, expected);
        QFETCH(std::optional<double>, shows);
        installAcme();
        writeLayout({ customWidget(u"a"_s, u"acme/"_s + metric) });
        AppEnvironment& env = makeEnvironment();
        // The second field is the path of the script to run in place of the build's own. The real
        // acme entry is still installed but does not produce the answer.
        env.customApps().setRunnerLocations({ std::nullopt, scriptedRunner(m_scratch, answer), {} });
        approveEverything(env);

        run(env.customApps().runConnectors());
        if (shows)
            QCOMPARE(figure(env, u"a"_s), *shows);
        else
            QCOMPARE(env.refresher().states().value(u"a"_s), expected);
        QVERIFY2(lastFetch(env, u"acme"_s), "a fetch that ended counts as run");
    }

    // The runner is made before any plugin or app is looked at.
    void aRunnerThatCannotBeMadeFailsEveryWidget_data()
    {
        QTest::addColumn<CustomAppsCoordinator::RunnerLocations>("locations");
        QTest::addColumn<QString>("text");
        // The function in the third field rejects every path, so no Node.js can be found whatever
        // the machine has installed.
        QTest::newRow("no Node.js") << CustomAppsCoordinator::RunnerLocations { std::nullopt, std::nullopt,
            [](const QString&) { return false; } }
                                    << u"Node not found"_s;
        // An empty path is not the same as nullopt here: it makes the runner count as missing,
        // while nullopt leaves the choice to the coordinator.
        QTest::newRow("no runner script")
            << CustomAppsCoordinator::RunnerLocations { std::nullopt, QString(), {} } << u"Runner missing"_s;
    }

    void aRunnerThatCannotBeMadeFailsEveryWidget()
    {
        QFETCH(CustomAppsCoordinator::RunnerLocations, locations);
        QFETCH(QString, text);
        installStars();
        installAcme();
        // With a working runner these would differ: the unapproved ones would ask to be enabled,
        // "absent" would have no state and "gone" would say "App not installed". The runner fails
        // first, so the four custom widgets share one text, while the backend widget is left
        // alone.
        writeLayout({ customWidget(u"stars"_s, u"stars"_s), customWidget(u"absent"_s, u"absent"_s),
            customWidget(u"acme"_s, u"acme/mrr"_s), customWidget(u"gone"_s, u"gone/mrr"_s),
            metricWidget(u"backend"_s, u"stripe"_s, std::nullopt, u"revenue"_s) });
        AppEnvironment& env = makeEnvironment();
        env.preferences().updateSettings([](AppSettings&) {}); // both wait for approval
        env.customApps().setRunnerLocations(locations);

        run(env.customApps().runCustomApps());
        for (const QString& id : { u"stars"_s, u"absent"_s, u"acme"_s, u"gone"_s })
            QCOMPARE(env.refresher().states().value(id), TileState::failed(text));
        QVERIFY(!env.refresher().states().contains(u"backend"_s));
        QCOMPARE(m_port->lastTileData().states, env.refresher().states());
        QVERIFY(env.connectorSchedule().records().isEmpty());
    }

    void aRunOutlivingTheCoordinatorTouchesNothingOfIt_data()
    {
        // Plugins and apps are run by separate schedulers with logs of their own, so the same
        // ending is tried on both.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("metric");
        QTest::newRow("custom app") << u"acme"_s << u"acme/mrr"_s;
        QTest::newRow("plugin") << u"stars"_s << u"stars"_s;
    }

    // The coordinator goes while a run waits on Node.js: the run stops its process and, once
    // resumed, touches nothing of the coordinator (its logs and caches went with it).
    void aRunOutlivingTheCoordinatorTouchesNothingOfIt()
    {
        QFETCH(QString, id);
        QFETCH(QString, metric);
        installStars();
        installAcme();
        writeLayout({ customWidget(u"w"_s, metric) });
        AppEnvironment& env = makeEnvironment();
        // Answers after three seconds, with a line on standard error for the logs.
        const QString script = scriptedRunner(m_scratch,
            u"(Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 3000), process.stderr.write('woke\\n'), "
            "{ ok: true, outcomes: [] })"_s);
        env.customApps().setRunnerLocations({ std::nullopt, script, {} });
        approveEverything(env);

        std::exception_ptr error;
        // The task starts running at once and suspends when it has to wait for Node.js. An
        // exception would land in error, which is declared first so that it outlives the task.
        QCoro::Task<bool> pass = test::detail::captureVoid(env.customApps().runCustomApps(), &error);
        // The scratch script's path identifies this run's process. Waiting for it makes sure that
        // the reset below falls in the middle of a run and not before its start.
        QTRY_VERIFY(someProcessRuns(script));
        // From here on env refers to a destroyed object. The checks below use just the task, the
        // captured error, the process list and the static log paths.
        m_env.reset();
        QTRY_VERIFY(pass.isReady());
        QVERIFY(!error);
        // The process would sleep for up to three seconds, and its end may be seen a little after
        // the task's, so this is polled too.
        QTRY_VERIFY(!someProcessRuns(script));
        // A log file would mean that the resumed run had still written its line or its result.
        // Both kinds of log are checked for either id.
        QVERIFY(!QFileInfo::exists(RunnerLog::logURL(id)));
        QVERIFY(!QFileInfo::exists(ConnectorLog::logURL(id)));
    }

    // An app that is neither due nor waiting is not started; a widget without a figure makes it so.
    void aNewWidgetFetchesItsAppAtOnce()
    {
        installAcme();
        writeLayout({ customWidget(u"a"_s, u"acme/mrr"_s) });
        AppEnvironment& env = makeEnvironment();
        // Each result is the number of requests in the call, so the figure shows how many widgets
        // one fetch carried: 1 at first, 2 after the second widget is added.
        env.customApps().setRunnerLocations({ std::nullopt,
            scriptedRunner(m_scratch,
                u"({ ok: true, outcomes: requests.map((r) => ({ id: r.id, metric: r.metric, ok: true, result: { value: requests.length, points: [] } })) })"_s),
            {} });
        approveEverything(env);
        run(env.customApps().runConnectors());
        QCOMPARE(figure(env, u"a"_s), 1.0);
        const std::optional<QDateTime> first = lastFetch(env, u"acme"_s);

        // Five seconds is within the app's interval and its one widget already has a figure, so
        // nothing makes the app run again.
        m_clock.advance(5s);
        run(env.customApps().runConnectors());
        QCOMPARE(lastFetch(env, u"acme"_s), first);

        // The clock does not move between the previous pass and the next one. The new fetch is
        // therefore due to the widget without a figure and not to elapsed time.
        QVERIFY(env.layoutModel().addWidget(customWidget(u"b"_s, u"acme/mrr"_s, TimeRange::year)));
        run(env.customApps().runConnectors());
        QCOMPARE(lastFetch(env, u"acme"_s), m_clock.now());
        QCOMPARE(figure(env, u"a"_s), 2.0); // one fetch carried both
        QCOMPARE(figure(env, u"b"_s), 2.0);
        QCOMPARE(env.refresher().states().value(u"b"_s).series()->range, TimeRange::year);
    }

    // The full refresh starts a run while signed in, and leaves custom widgets to it.
    void theFullRefreshStartsARun()
    {
        writeLayout({ customWidget(u"c"_s, u"stars"_s) });
        AppEnvironment& env = makeEnvironment();
        // The empty script path gives a custom run a text of its own, "Runner missing". Seeing it
        // on the tile proves that the refresh started a run, with no plugin or Node.js needed.
        env.customApps().setRunnerLocations({ std::nullopt, QString(), {} });
        // Signed out, the refresh marks the custom widget itself and starts no run; otherwise the
        // runner's text would stand here instead of "Sign in".
        run(env.refresher().performRefresh(false));
        QCOMPARE(env.refresher().states().value(u"c"_s), TileState::needsSetup(u"Sign in"_s));

        signIn();
        run(env.refresher().performRefresh(false));
        QCOMPARE(env.refresher().states().value(u"c"_s), TileState::failed(u"Runner missing"_s));
    }

    void runnerTexts_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        // One error has two texts: the first for a runner that could not be made, the second for a
        // run that failed. They agree for the errors about Node.js, the script and the spawn; the
        // others read "Could not start" at the start.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("failure");
        QTest::newRow("node missing") << std::make_exception_ptr(PluginRunnerError::nodeMissing({ u"/usr/bin/node"_s }))
                                      << u"Node not found"_s << u"Node not found"_s;
        QTest::newRow("node too old") << std::make_exception_ptr(PluginRunnerError::nodeTooOld(u"/n"_s, u"14"_s))
                                      << u"Node too old"_s << u"Node too old"_s;
        QTest::newRow("runner missing") << std::make_exception_ptr(PluginRunnerError::runnerMissing())
                                        << u"Runner missing"_s << u"Runner missing"_s;
        QTest::newRow("spawn failed") << std::make_exception_ptr(PluginRunnerError::spawnFailed(u"x"_s))
                                      << u"Could not start"_s << u"Could not start"_s;
        QTest::newRow("unreadable") << std::make_exception_ptr(PluginRunnerError::unreadableOutput(u"x"_s))
                                    << u"Could not start"_s << u"Bad output"_s;
        QTest::newRow("timed out") << std::make_exception_ptr(PluginRunnerError::timedOut()) << u"Could not start"_s
                                   << u"Timed out"_s;
        // The code picks the text and the detail "boom" is dropped. The codes runtime and unknown
        // share "Failed", while manifest and entry below have texts of their own.
        QTest::newRow("runtime") << std::make_exception_ptr(
            PluginRunnerError::failed(PluginFailureCode::runtime, u"boom"_s))
                                 << u"Could not start"_s << u"Failed"_s;
        QTest::newRow("unknown") << std::make_exception_ptr(
            PluginRunnerError::failed(PluginFailureCode::unknown, u"boom"_s))
                                 << u"Could not start"_s << u"Failed"_s;
        QTest::newRow("manifest") << std::make_exception_ptr(
            PluginRunnerError::failed(PluginFailureCode::manifest, u"m"_s))
                                  << u"Could not start"_s << u"Bad manifest"_s;
        QTest::newRow("entry") << std::make_exception_ptr(PluginRunnerError::failed(PluginFailureCode::entry, u"m"_s))
                               << u"Could not start"_s << u"No entry"_s;
    }

    void runnerTexts()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, start);
        QFETCH(QString, failure);
        QCOMPARE(CustomAppsCoordinator::runnerStartMessage(error), start);
        QCOMPARE(CustomAppsCoordinator::runnerFailureMessage(error), failure);
    }

    void foreignErrorTexts()
    {
        // An exception that is no PluginRunnerError still gets a general text in both places, and
        // its own message, "elsewhere", is not shown.
        const std::exception_ptr foreign = std::make_exception_ptr(std::runtime_error("elsewhere"));
        QCOMPARE(CustomAppsCoordinator::runnerStartMessage(foreign), u"Could not start"_s);
        QCOMPARE(CustomAppsCoordinator::runnerFailureMessage(foreign), u"Failed"_s);
    }
};

QTEST_GUILESS_MAIN(TestCustomAppRuns)
#include "tst_custom_app_runs.moc"
