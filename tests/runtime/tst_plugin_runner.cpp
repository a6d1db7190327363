/*
 * Runs plugins through PluginRunner and checks which stored secrets reach them, where their error
 * output goes and how the output of a run becomes a value or an error. Most tests write a plugin
 * folder into a temporary home and run its real entry code, which reports the secrets it received.
 * The output tests put a fake runner script in place of the real one to control the bytes and the
 * exit status. Home, state, secrets and the set of installed apps are shared by the tests and
 * reset before each one.
 */
#include "runtime/runs/plugin_runner.h"
#include "runtime/runs/run_log.h"
#include "runtime/runs/value_series.h"
#include "runtime/runtime_state.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QFileInfo>
#include <QTest>

#include <variant>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

const QDateTime kNow(QDate(2026, 1, 31), QTime(9, 5, 7), Qt::UTC);

// Awaiting the task rethrows its exception here, so a PluginRunnerError becomes an ordinary value
// that a test can inspect. Other exceptions still pass on to the caller.
QCoro::Task<std::variant<PluginValue, PluginRunnerError>> attempt(QCoro::Task<PluginValue> task)
{
    try {
        const PluginValue value = co_await std::move(task);
        co_return value;
    } catch (const PluginRunnerError& error) {
        co_return error;
    }
}

// Gives an empty text when nothing could be read, so a missing log shows up as a failed
// comparison.
QString fileText(const QString& path) { return QString::fromUtf8(test::readBack(path).value_or(QByteArray())); }

// Reports which secrets it was given, by key, as its value's currency.
const QByteArray kEntry = R"(
export async function run(ctx) {
  process.stderr.write('plugin says hi\n');
  return { value: Object.keys(ctx.secrets).length, previousValue: 1,
           currency: Object.entries(ctx.secrets).map(([k, v]) => `${k}=${v}`).sort().join(',') };
}
)";

} // namespace

class TestPluginRunner : public QObject {
    Q_OBJECT

    std::optional<test::TempHome> m_home;
    ManualClock m_clock { kNow };
    InMemorySecretStore m_secrets;
    std::optional<RuntimeState> m_state;
    QSet<QString> m_installedApps; // as the registry lists them now

    PluginRunner runner(std::optional<QString> script = std::nullopt)
    {
        // The lambda reads m_installedApps each time it is called, so a change to the set made
        // after the runner was built still reaches it. Without a `script` the runner uses its
        // default one.
        return PluginRunner(
            m_secrets, [this] { return m_installedApps; }, *m_state, m_clock, std::nullopt, std::move(script));
    }

    // The folder's name, not the name in the manifest, identifies the plugin: its secrets and its
    // log are found under `folderName`.
    LoadedPlugin install(const QString& folderName, QJsonObject manifest = test::pluginManifest(u"Stars"_s))
    {
        const QString folder = test::writeAppFolder(m_home->file(u"metrics"_s), folderName, manifest, kEntry);
        return *PluginRegistry::load(folder, {});
    }

    // A stand-in for the runner script: a line of its own first, which is never the result, then
    // `out` after the run's result key, `err` on standard error, and the exit status.
    QString fakeScript(const QByteArray& out, const QByteArray& err, int status)
    {
        const QString path = m_home->file(u"runner/fake-runner.mjs"_s);
        // The script reads the result key from standard input and writes to descriptor 3, first a
        // decoy with the value 666 and then the keyed line. Base64 carries quotes, line feeds and
        // invalid UTF-8 through the JavaScript source unharmed. Setting process.exitCode instead
        // of calling process.exit() lets pending error output be written before the process ends.
        test::writeBytes(path,
            "import { readFileSync, writeSync } from 'node:fs';\n"
            "const key = JSON.parse(readFileSync(0, 'utf8')).resultKey;\n"
            "writeSync(3, '{\"ok\":true,\"result\":{\"value\":666}}\\n');\n"
            "writeSync(3, key + Buffer.from('"
                + out.toBase64() + "', 'base64'));\nprocess.stderr.write(Buffer.from('" + err.toBase64()
                + "', 'base64'));\nprocess.exitCode = " + QByteArray::number(status) + ";\n");
        return path;
    }

private slots:
    void init()
    {
        m_home.emplace();
        // The secret store lives as long as the test object, so what an earlier test or data row
        // wrote has to be removed by hand.
        test::run(m_secrets.removeAll(u""_s));
        m_state.emplace();
        m_installedApps.clear();
    }

    void runValueBecomesSeries()
    {
        test::run(m_secrets.write(u"abc"_s, SecretKey::plugin(u"stars-folder"_s, u"token"_s)));
        const LoadedPlugin plugin = install(u"stars-folder"_s);
        const PluginValue value = test::run(runner().run(plugin));
        // Only the stored one of the two declared secrets is sent, under the folder's id.
        QCOMPARE(value.value, 1.0);
        QCOMPARE(value.currency, std::optional(u"token=abc"_s));

        const MetricSeries series
            = seriesFromPluginValue(value, *plugin.manifest, PluginWindow::ending(TimeRange::week, kNow), kNow);
        QCOMPARE(series.metric, u"stars"_s);
        QCOMPARE(series.value, 1.0);
        // The plugin reports the value 1 and the previous value 1, so both parts of the delta are
        // 0.
        QCOMPARE(series.delta, std::optional(MetricDelta { 0, 0 }));
        QCOMPARE(series.currency, std::nullopt); // a count has no currency
        QCOMPARE(fileText(RunnerLog::logURL(u"stars-folder"_s)), u"plugin says hi\n"_s);
    }

    void pluginNamedLikeACustomAppGetsNoSecrets_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("secretKey");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<double>("given");
        QTest::newRow("same name as an app") << u"acme"_s << u"token"_s << u"acme"_s << 0.0;
        // Joined by a dot, `acme` and `b.token` read the same as `acme.b` and `token`, so the
        // plugin's key would reach the app's secret.
        QTest::newRow("dotted key reaching into an app") << u"acme"_s << u"b.token"_s << u"acme.b"_s << 0.0;
        // `acme2` merely begins with the same letters. A bare prefix comparison would hold this
        // secret back wrongly.
        QTest::newRow("unrelated app") << u"acme"_s << u"token"_s << u"acme2"_s << 1.0;
    }
    void pluginNamedLikeACustomAppGetsNoSecrets()
    {
        QFETCH(QString, folder);
        QFETCH(QString, secretKey);
        QFETCH(QString, appId);
        QFETCH(double, given);
        QJsonObject manifest = test::pluginManifest(u"Stars"_s);
        manifest[u"secrets"_s] = QJsonArray { QJsonObject {
            { u"key"_s, secretKey }, { u"label"_s, u"Token"_s }, { u"required"_s, true } } };
        // Stored under the plugin's own key, so the first run receives it and a later 0 can only
        // come from the app installed in between. The secret is marked required, yet the run
        // without it still completes.
        test::run(m_secrets.write(u"app credential"_s, SecretKey::plugin(folder, secretKey)));
        const LoadedPlugin plugin = install(folder, manifest);
        const PluginRunner made = runner();
        QCOMPARE(test::run(made.run(plugin)).value, 1.0); // no app installed yet
        // Installed after the runner was built: its next run already keeps the app's secret back.
        m_installedApps.insert(appId);
        QCOMPARE(test::run(made.run(plugin)).value, given);
    }

    void withoutManifestNothingRuns()
    {
        LoadedPlugin plugin = install(u"stars"_s);
        // The folder on disk stays valid; just the loaded record loses its manifest.
        plugin.manifest.reset();
        const auto result = test::run(attempt(runner().run(plugin)));
        QCOMPARE(std::get<PluginRunnerError>(result),
            PluginRunnerError::failed(PluginFailureCode::manifest, u"This metric has no usable manifest."_s));
        // The log file must not exist either, which shows that the run stopped before any output
        // was recorded.
        QVERIFY(!QFileInfo::exists(RunnerLog::logURL(u"stars"_s)));
    }

    void resultLines_data()
    {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");

        const QByteArray ok = R"({"ok":true,"result":{"value":7}})";
        // Exit status 3 means a time-out and outweighs a valid result line, whereas status 1 in
        // the next row does not stop the line from being used.
        QTest::newRow("status 3 with a valid line") << ok << QByteArray() << 3 << u"timed out"_s;
        QTest::newRow("status 1 with a valid line") << ok << QByteArray() << 1 << u"value 7"_s;
        QTest::newRow("a line feed after it") << (ok + "\nnoise\n") << QByteArray() << 0 << u"value 7"_s;
        // What follows the key up to the first line feed is taken as the result. Here that is
        // `hello`, and the good line after it is not searched for.
        QTest::newRow("a log line before the result")
            << ("hello\n" + ok + "\n") << QByteArray() << 0 << u"unreadable: "_s;
        // A time-out reported in the result keeps its code and message as a failure; it does not
        // become the TimedOut error of status 3.
        QTest::newRow("reported time-out is a failure")
            << QByteArray(R"({"ok":false,"code":"timeout","message":"too slow"})") << QByteArray() << 1
            << u"failed timeout: too slow"_s;
        // The summary keeps the last 500 characters, so the 100 leading `a` are cut off.
        QTest::newRow("600 characters of error output") << QByteArray() << QByteArray(100, 'a') + QByteArray(500, 'b')
                                                        << 4 << u"unreadable: "_s + QString(500, u'b');
        QTest::newRow("error output not UTF-8")
            << QByteArray() << QByteArray("\xff\xfe") << 4 << u"unreadable: no output"_s;
    }
    void resultLines()
    {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QFETCH(QString, expected);
        const LoadedPlugin plugin = install(u"stars"_s);
        // The runner is a temporary that lives until the end of this statement, so the task has to
        // be finished within it.
        const auto result = test::run(attempt(runner(fakeScript(out, err, status)).run(plugin)));
        // An error kind not handled below leaves this empty, which matches no row and so fails the
        // test.
        QString actual;
        if (const auto* value = std::get_if<PluginValue>(&result)) {
            actual = u"value "_s + QString::number(value->value);
        } else {
            const PluginRunnerError& error = std::get<PluginRunnerError>(result);
            if (error.as<PluginRunnerError::TimedOut>())
                actual = u"timed out"_s;
            else if (const auto* failed = error.as<PluginRunnerError::Failed>())
                actual = u"failed "_s + rawValue(failed->code) + u": "_s + failed->message;
            else if (const auto* unreadable = error.as<PluginRunnerError::UnreadableOutput>())
                actual = u"unreadable: "_s + unreadable->summary;
        }
        QCOMPARE(actual, expected);
    }
};

QTEST_GUILESS_MAIN(TestPluginRunner)
#include "tst_plugin_runner.moc"
