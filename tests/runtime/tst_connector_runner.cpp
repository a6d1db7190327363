/*
 * Runs a small JavaScript app through ConnectorRunner and checks what the caller gets back
 * together with the text left in two log files, the run log and the raw error output. init() gives
 * each test a new home folder, token, runtime state and empty approvals, which the helpers share.
 * A test installs the app to get a LoadedConnector, builds a runner and drives its coroutine to
 * the end. The table of result lines swaps in a fake runner script, so that each row dictates the
 * output, the error text and the exit status.
 */
#include "core/logic/iso8601.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/runs/connector_runner.h"
#include "runtime/runs/host_credentials.h"
#include "runtime/runs/value_series.h"
#include "runtime/runtime_state.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <variant>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The manual clock stands at this instant, so the time in a log header can be compared as exact
// text.
const QDateTime kNow(QDate(2026, 1, 31), QTime(9, 5, 7), Qt::UTC);
const QString kHeaderTime = u"2026-01-31 09:05:07"_s;

// Turns an expected PluginRunnerError into a value, so that a test can compare it with QCOMPARE.
// Exceptions of other types are not caught and still end the test.
template <class T> QCoro::Task<std::variant<T, PluginRunnerError>> attempt(QCoro::Task<T> task)
{
    try {
        // The await has to sit inside the try: a failure within the task is rethrown here, not
        // where the task was made.
        T value = co_await std::move(task);
        co_return value;
    } catch (const PluginRunnerError& error) {
        co_return error;
    }
}

// A missing file reads as empty text, just like an empty one, so tests that care about existence
// check it separately.
QString fileText(const QString& path) { return QString::fromUtf8(test::readBack(path).value_or(QByteArray())); }

// The app "acme": one credential field "token", metrics "mrr" (currency, USD) and "users".
QJsonObject acmeManifest(qint64 timeoutMs = 5000, QJsonArray hostCredentials = {})
{
    QJsonObject manifest = test::appManifest(u"acme"_s);
    QJsonArray metrics = manifest[u"metrics"_s].toArray();
    QJsonObject mrr = metrics[0].toObject();
    mrr[u"currency"_s] = u"USD"_s;
    // "users" starts as a copy of "mrr" with its currency already set, so the currency has to be
    // removed again, or a plain count would carry USD.
    QJsonObject users = mrr;
    users[u"id"_s] = u"users"_s;
    users[u"unit"_s] = u"count"_s;
    users.remove(u"currency"_s);
    manifest[u"metrics"_s] = QJsonArray { mrr, users };
    manifest[u"timeoutMs"_s] = timeoutMs;
    // With no host credentials the key is left out of the manifest altogether instead of being
    // written as an empty array.
    if (!hostCredentials.isEmpty())
        manifest[u"hostCredentials"_s] = hostCredentials;
    return manifest;
}

const QByteArray kAcmeEntry = R"(
export async function fetchMetric(request, ctx) {
  if (request.metric === 'users') ctx.fail('no such account', 'runtime');
  console.log(`computing ${request.metric} for ${request.range}`);
  process.stderr.write('warming up\n');
  return { value: ctx.credentials.token.length * 1000, previousValue: 4000,
           points: [{ t: request.from, v: 1 }, { t: request.to, v: 2 }] };
}
export async function connect(ctx) {
  process.stderr.write('checking\n');
  return { accountLabel: ctx.credentials.claude_code_oauth ?? `account ${ctx.credentials.token}` };
}
)";

} // namespace

// The home and the state are optionals so that init() can rebuild them for each test. Members are
// destroyed in reverse order, so the state goes before the home folder it was made in.
class TestConnectorRunner : public QObject {
    Q_OBJECT

    std::optional<test::TempHome> m_home;
    ManualClock m_clock { kNow };
    InMemorySecretStore m_secrets;
    std::optional<RuntimeState> m_state;
    QMap<QString, QString> m_approvals; // as the settings hold them now

    // `approval` only shapes the entry that is loaded. The runner asks m_approvals instead, so a
    // test about granted credentials has to set both.
    LoadedConnector install(const QJsonObject& manifest, const QByteArray& entry, const QString& approval = {})
    {
        const QString folder = test::writeAppFolder(m_home->file(u"connectors"_s), u"acme"_s, manifest, entry);
        QMap<QString, QString> approvals;
        if (!approval.isEmpty())
            approvals.insert(u"acme"_s, approval);
        // Dereferenced without a check because the folder was just written. A broken manifest
        // still yields an entry, in an invalid state, so tests that change the manifest check
        // app.manifest themselves.
        return *ConnectorRegistry::makeEntry(folder, approvals);
    }

    // Needs init() to have filled m_state. Without `script` the runner uses its own script; with
    // it, the file at that path.
    ConnectorRunner runner(std::optional<QString> script = std::nullopt)
    {
        // The map is searched at each call, so a later change to m_approvals reaches a runner that
        // is already built. The lambda holds `this`, so the runner must not outlive the test
        // object.
        const auto approvals = [this](const QString& id) -> std::optional<QString> {
            const auto found = m_approvals.constFind(id);
            return found == m_approvals.cend() ? std::nullopt : std::optional(*found);
        };
        return ConnectorRunner(m_secrets, approvals, *m_state, m_clock, std::nullopt, std::move(script));
    }

    // A stand-in for the runner script: a result line of its own first, which is never taken, then
    // `line` after the run's result key, `err` on standard error, and the exit status.
    QString fakeScript(const QByteArray& line, const QByteArray& err, int status)
    {
        const QString path = m_home->file(u"runner/fake-runner.mjs"_s);
        // The script reads the whole request from standard input and answers on descriptor 3.
        // Base64 keeps quotes, line breaks and odd bytes from breaking the JavaScript source.
        // Joining the key and the buffer makes text, so `line` has to be UTF-8, while `err` goes
        // out as raw bytes. Setting exitCode instead of calling process.exit lets pending writes
        // finish.
        const QByteArray source
            = "import { readFileSync, writeSync } from 'node:fs';\n"
              "const key = JSON.parse(readFileSync(0, 'utf8')).resultKey;\n"
              "writeSync(3, "
              "'{\"ok\":true,\"outcomes\":[{\"metric\":\"mrr\",\"ok\":true,\"result\":{\"value\":666}}]}\\n');\n"
              "writeSync(3, key + Buffer.from('"
            + line.toBase64() + "', 'base64'));\nprocess.stderr.write(Buffer.from('" + err.toBase64()
            + "', 'base64'));\nprocess.exitCode = " + QByteArray::number(status) + ";\n";
        test::writeBytes(path, source);
        return path;
    }

    void writeClaudeCredential(const QByteArray& json)
    {
        // On failure QVERIFY returns from this helper only: the calling test goes on, but is
        // already marked as failed.
        QVERIFY(test::writeBytes(m_home->file(u".claude/.credentials.json"_s), json));
    }

private slots:
    // Qt Test calls this before each test function and each data row. The secret store is not
    // rebuilt, so it is cleared and given the token again.
    void init()
    {
        m_home.emplace();
        test::run(m_secrets.removeAll(u""_s));
        test::run(m_secrets.write(u"s3cret"_s, SecretKey::plugin(u"acme"_s, u"token"_s)));
        m_state.emplace();
        m_approvals.clear();
    }

    // One failing metric must not spoil the other: "mrr" succeeds, "users" fails, and each outcome
    // keeps the id of its request.
    void fetchedValuesBecomeSeriesAndAreLogged()
    {
        const LoadedConnector app = install(acmeManifest(), kAcmeEntry);
        const PluginWindow window = PluginWindow::ending(TimeRange::week, kNow);
        const QList<ConnectorMetricRequest> requests { ConnectorMetricRequest::make(u"w1"_s, u"mrr"_s, window),
            ConnectorMetricRequest::make(u"w2"_s, u"users"_s, window) };
        const QList<ConnectorMetricOutcome> outcomes = test::run(runner().fetchMetrics(app, requests));

        QCOMPARE(outcomes.size(), 2);
        QCOMPARE(outcomes[0].id(), u"w1"_s);
        const auto* success = std::get_if<ConnectorMetricOutcome::Success>(&outcomes[0].value);
        QVERIFY(success);
        // metrics[0] is "mrr" because acmeManifest puts it first. The delta is 6000 - 4000 = 2000,
        // which is 50 percent of 4000.
        const MetricSeries series = seriesFromConnectorValue(success->result, app.manifest->metrics[0], window, kNow);
        QCOMPARE(series.metric, u"mrr"_s);
        QCOMPARE(series.value, 6000.0);
        QCOMPARE(series.currency, std::optional(u"USD"_s));
        QCOMPARE(series.delta, std::optional(MetricDelta { 2000, 50 }));
        QCOMPARE(series.points.size(), 2);
        QCOMPARE(series.from, ISO8601::format(window.from));
        QCOMPARE(outcomes[1],
            (ConnectorMetricOutcome { ConnectorMetricOutcome::Failure {
                u"w2"_s, u"users"_s, PluginFailureCode::runtime, u"no such account"_s } }));

        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        // The duration differs from run to run, so only its form is matched; the rest of the
        // header is exact.
        static const QRegularExpression header(u"^\n=== 2026-01-31 09:05:07  fetch  mrr, users  \\d+ms\n"_s);
        QVERIFY2(header.match(log).hasMatch(), qPrintable(log));
        // The log opens with a line break, so field 0 is empty, field 1 is the header and the
        // block's body starts at field 2. A block has no line break at its end; the next one
        // brings its own.
        QCOMPARE(log.section(u'\n', 2),
            u"  ok mrr value=6000.0 points=2\n  failed users [runtime] no such account\n"
            "  log computing mrr for 7d\n  stderr warming up"_s);
        QCOMPARE(fileText(RunnerLog::logURL(u"acme"_s)), u"warming up\n"_s);
    }

    // The manifest has no claude_code_oauth field here, so the label falls back to the token. The
    // header of a connect run shows no duration, which lets the whole log be compared as text.
    void verifyingReturnsTheAccountLabel()
    {
        const LoadedConnector app = install(acmeManifest(), kAcmeEntry);
        const ConnectorVerifyResult result = test::run(runner().verifyConnector(app));
        QVERIFY(result.ok);
        QCOMPARE(result.result->accountLabel, std::optional(u"account s3cret"_s));
        QCOMPARE(fileText(ConnectorLog::logURL(u"acme"_s)),
            u"\n=== 2026-01-31 09:05:07  connect\n  ok account s3cret\n  stderr checking"_s);
        QCOMPARE(fileText(RunnerLog::logURL(u"acme"_s)), u"checking\n"_s);
    }

    void twoRunsThatEndTogetherKeepBothBlocks()
    {
        const LoadedConnector app = install(acmeManifest(), kAcmeEntry);
        const ConnectorRunner shared = runner();
        const QList<ConnectorMetricRequest> requests { ConnectorMetricRequest::make(
            u"w1"_s, u"mrr"_s, PluginWindow::ending(TimeRange::week, kNow)) };
        // A QCoro task starts when it is called, so both runs are under way before the first
        // await. The app and the requests are copied into the coroutine's frame, but the runner is
        // passed by pointer and must outlive the run.
        auto both
            = [](const ConnectorRunner* r, LoadedConnector a, QList<ConnectorMetricRequest> q) -> QCoro::Task<int> {
            auto first = r->fetchMetrics(a, q);
            auto second = r->verifyConnector(a);
            const QList<ConnectorMetricOutcome> outcomes = co_await std::move(first);
            const ConnectorVerifyResult verified = co_await std::move(second);
            co_return int(outcomes.size()) + (verified.ok ? 1 : 0);
        };
        // One outcome plus one for the successful check makes 2. The order of the blocks is left
        // open, since either run may end first.
        QCOMPARE(test::run(both(&shared, app, requests)), 2);
        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        QCOMPARE(log.count(u"\n=== "_s), 2);
        QVERIFY(log.contains(u"  fetch  mrr"_s));
        QVERIFY(log.contains(u"  connect\n"_s));
    }

    // The manifest is checked before the request list: an empty list gives an empty result with a
    // manifest, but an error without one. None of these calls starts a run, so no log file
    // appears.
    void noRunWithoutManifestOrRequests()
    {
        const LoadedConnector app = install(acmeManifest(), kAcmeEntry);
        QVERIFY(test::run(runner().fetchMetrics(app, {})).isEmpty());
        LoadedConnector broken = app;
        broken.manifest.reset();
        const auto fetched = test::run(attempt(runner().fetchMetrics(broken, {})));
        const auto verified = test::run(attempt(runner().verifyConnector(broken)));
        const PluginRunnerError expected
            = PluginRunnerError::failed(PluginFailureCode::manifest, u"This app has no usable manifest."_s);
        QCOMPARE(std::get<PluginRunnerError>(fetched), expected);
        QCOMPARE(std::get<PluginRunnerError>(verified), expected);
        QVERIFY(!ConnectorLog::hasLog(u"acme"_s));
    }

    void appOverItsTimeLimitIsTimedOut()
    {
        // The promise never settles, so only the manifest's limit of 300 ms can end the run.
        const LoadedConnector app
            = install(acmeManifest(300), "export async function fetchMetric() { await new Promise(() => {}); }\n");
        const auto result = test::run(attempt(runner().fetchMetrics(
            app, { ConnectorMetricRequest::make(u"w"_s, u"mrr"_s, PluginWindow::ending(TimeRange::day, kNow)) })));
        QCOMPARE(std::get<PluginRunnerError>(result), PluginRunnerError::timedOut());
        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        QVERIFY2(log.contains(u"  fetch  mrr\n  run failed: timed out after 300ms\n  stderr "_s), qPrintable(log));
    }

    void resultLines_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome"); // outcome ids, or the error
        QTest::addColumn<QString>("logTail"); // the block after its header line

        // This outcome has no "id", so the caller sees the metric's name, "mrr", in its place.
        const QByteArray ok = R"({"ok":true,"outcomes":[{"metric":"mrr","ok":true,"result":{"value":0.25}}]})";
        QTest::newRow("later lines ignored")
            << u"fetch"_s << (ok + "\nnoise\n") << QByteArray() << 0 << u"mrr"_s << u"  ok mrr value=0.25"_s;
        // Neither "ok": false nor exit status 1 discards the outcomes. The ids are "w" as given
        // and "users" from the metric. In the log 143.7 ms is cut to 143, an empty item list
        // counts as rows=0, and a request without a status reads "blocked" or "no response" by its
        // flag.
        QTest::newRow("ok false still returns outcomes, unknown code")
            << u"fetch"_s
            << QByteArray(R"({"ok":false,"outcomes":[{"id":"w","metric":"mrr","ok":false,"code":"weird",)"
                          R"("message":"nope"},{"metric":"users","ok":true,"result":{"value":3,"items":[]}}],)"
                          R"("durationMs":12.9,"httpCalls":[{"method":"GET","host":"api.example.com","status":200,)"
                          R"("ms":143.7,"blocked":false},{"method":"POST","host":"evil.test","ms":0,"blocked":true},)"
                          R"({"method":"GET","host":"api.example.com","ms":5000,"blocked":false}],"logs":["a"]})")
            << QByteArray("e1\n") << 1 << u"w users"_s
            << u"  failed mrr [unknown] nope\n  ok users value=3.0 rows=0\n  http GET api.example.com 200 143ms\n"
               "  http POST evil.test blocked 0ms\n  http GET api.example.com no response 5000ms\n  log a\n"
               "  stderr e1"_s;
        // The line has to be one JSON object and nothing more. The error output then serves as the
        // summary of the failure.
        QTest::newRow("text after the object")
            << u"fetch"_s << (ok + " trailing") << QByteArray("why") << 0 << u"unreadable: why"_s
            << u"  run failed: the runner printed no usable result\n  stderr why"_s;
        QTest::newRow("success without result")
            << u"fetch"_s << QByteArray(R"({"ok":true,"outcomes":[{"metric":"mrr","ok":true}]})") << QByteArray() << 0
            << u"unreadable: "_s << u"  run failed: the runner printed no usable result"_s;
        // Error output that cannot be decoded is left out of the log block, and the summary says
        // "no output".
        QTest::newRow("error output not UTF-8")
            << u"fetch"_s << QByteArray() << QByteArray("\xff\xfe") << 4 << u"unreadable: no output"_s
            << u"  run failed: the runner printed no usable result"_s;
        // For a fetch, exit status 3 outweighs even a good result line. The limit of 5000 ms in
        // the text is acmeManifest's default.
        QTest::newRow("fetch: status 3 is a time-out")
            << u"fetch"_s << ok << QByteArray() << 3 << u"timed out"_s << u"  run failed: timed out after 5000ms"_s;
        // For connect the line wins over the same status. The result has no account label, so the
        // log just says "connected".
        QTest::newRow("connect: status 3 with a line is its result")
            << u"connect"_s << QByteArray(R"({"ok":true,"result":{}})") << QByteArray() << 3 << u"ok"_s
            << u"  ok connected"_s;
        QTest::newRow("connect refused without message")
            << u"connect"_s << QByteArray(R"({"ok":false,"code":"policy"})") << QByteArray() << 0 << u"refused"_s
            << u"  failed no reason given"_s;
    }
    void resultLines()
    {
        QFETCH(QString, verb);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        QFETCH(QString, logTail);

        const LoadedConnector app = install(acmeManifest(), kAcmeEntry);
        // The fake script never loads the app's entry, so kAcmeEntry does not run here.
        const ConnectorRunner fake = runner(fakeScript(line, err, status));
        // Stays empty for an error that no branch below names, so such a row fails at the
        // comparison.
        QString actual;
        if (verb == u"fetch") {
            const auto result = test::run(attempt(fake.fetchMetrics(
                app, { ConnectorMetricRequest::make(u"w"_s, u"mrr"_s, PluginWindow::ending(TimeRange::day, kNow)) })));
            if (const auto* outcomes = std::get_if<QList<ConnectorMetricOutcome>>(&result)) {
                QStringList ids;
                for (const ConnectorMetricOutcome& o : *outcomes)
                    ids << o.id();
                actual = ids.join(u' ');
            } else if (const auto* unreadable
                = std::get<PluginRunnerError>(result).as<PluginRunnerError::UnreadableOutput>()) {
                actual = u"unreadable: "_s + unreadable->summary;
            } else if (std::get<PluginRunnerError>(result).as<PluginRunnerError::TimedOut>()) {
                actual = u"timed out"_s;
            }
        } else {
            const auto result = test::run(attempt(fake.verifyConnector(app)));
            if (const auto* verified = std::get_if<ConnectorVerifyResult>(&result))
                actual = verified->ok ? u"ok"_s : u"refused"_s;
        }
        QCOMPARE(actual, outcome);
        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        QCOMPARE(log.section(u'\n', 2), logTail);
        // The raw error log exists only when there was error output that could be decoded, whether
        // or not the run itself succeeded.
        QCOMPARE(QFileInfo::exists(RunnerLog::logURL(u"acme"_s)), !err.isEmpty() && err != "\xff\xfe");
    }

    void credentialsFromTheStoreAndApprovedHostCredentials_data()
    {
        QTest::addColumn<QString>("approval"); // empty: not approved yet
        QTest::addColumn<bool>("getsToken");
        const QString withCredential
            = u"g1|hosts:api.example.com|cred:claude_code_oauth|auth:claude_code_oauth,token"_s;
        QTest::newRow("approved with the credential") << withCredential << true;
        QTest::newRow("pending approval") << QString() << false;
        // Only the "cred:" part grants the host credential. Its name under "auth:" merely stands
        // for a field of the manifest.
        QTest::newRow("modified to ask for it")
            << u"g1|hosts:api.example.com|cred:|auth:claude_code_oauth,token"_s << false;
        QTest::newRow("approval from before grants") << u"yes"_s << false;
    }
    void credentialsFromTheStoreAndApprovedHostCredentials()
    {
        QFETCH(QString, approval);
        QFETCH(bool, getsToken);
        writeClaudeCredential(R"({"claudeAiOauth":{"accessToken":"oauth-token"}})");
        QJsonObject manifest = acmeManifest(5000, { u"claude_code_oauth"_s });
        QJsonArray auth = manifest[u"auth"_s].toArray();
        // This field has the same key as the host credential, so the stored value and the host's
        // token compete for one name.
        auth.append(QJsonObject { { u"key"_s, u"claude_code_oauth"_s }, { u"label"_s, u"Same key"_s },
            { u"type"_s, u"string"_s }, { u"required"_s, false } });
        auth.append(QJsonObject { { u"key"_s, u"unset"_s }, { u"label"_s, u"Unset"_s }, { u"type"_s, u"string"_s },
            { u"required"_s, false } });
        manifest[u"auth"_s] = auth;
        const LoadedConnector app = install(manifest, kAcmeEntry, approval);
        QVERIFY2(app.manifest, qPrintable(app.state.reason()));
        test::run(m_secrets.write(u""_s, SecretKey::plugin(u"acme"_s, u"claude_code_oauth"_s)));

        if (!approval.isEmpty())
            m_approvals.insert(u"acme"_s, approval);
        // Built before the approval is withdrawn further down, and used again afterwards, to show
        // that approvals are looked up for each run.
        const ConnectorRunner made = runner();
        const QMap<QString, QString> credentials = test::run(made.collectCredentials(app));
        // A stored empty value stays empty, an unset field is left out; a usable approved token wins.
        QCOMPARE(credentials,
            (QMap<QString, QString> {
                { u"token"_s, u"s3cret"_s }, { u"claude_code_oauth"_s, getsToken ? u"oauth-token"_s : u""_s } }));

        // "connect" is offered to apps whatever their state: the token reaches it only when approved.
        const ConnectorVerifyResult verified = test::run(made.verifyConnector(app));
        QCOMPARE(verified.result->accountLabel, std::optional(getsToken ? u"oauth-token"_s : u""_s));

        // Revoked after the runner was built: its next run no longer hands the token over.
        m_approvals.remove(u"acme"_s);
        QCOMPARE(test::run(made.verifyConnector(app)).result->accountLabel, std::optional(u""_s));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestConnectorRunner)
#include "tst_connector_runner.moc"
