/*
 * Runs test children under real Node.js and whole custom apps through ConnectorRunner. A
 * coroutine's PluginRunnerError travels as a variant value: an `attempt` wrapper catches it,
 * test::run waits for the result, and the caller throws it again or turns it into text. Child
 * scripts and markers share one scratch folder. The app fixture's home and state are empty
 * optionals until makeHome has run, so it comes before install and the fetches.
 */
#include "runner_fixture.h"

#include "runtime/runs/connector_runner.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <variant>

using namespace Qt::StringLiterals;

namespace bl::test {

namespace {

    // test::run would wait forever for a task that throws: the error is caught inside and thrown again.
    QCoro::Task<std::variant<RunnerOutput, PluginRunnerError>> attempt(QCoro::Task<RunnerOutput> task)
    {
        try {
            const RunnerOutput output = co_await std::move(task);
            co_return output;
        } catch (const PluginRunnerError& error) {
            co_return error;
        }
    }

} // namespace

// Only a PluginRunnerError becomes a value here; an exception of another type still leaves the
// task by throwing.
QCoro::Task<std::variant<QList<ConnectorMetricOutcome>, PluginRunnerError>> attempt(
    QCoro::Task<QList<ConnectorMetricOutcome>> task)
{
    try {
        const QList<ConnectorMetricOutcome> outcomes = co_await std::move(task);
        co_return outcomes;
    } catch (const PluginRunnerError& error) {
        co_return error;
    }
}

QString nodePath() { return QStandardPaths::findExecutable(u"node"_s); }

RunnerOutput runOrThrow(QCoro::Task<RunnerOutput> task)
{
    auto result = test::run(attempt(std::move(task)));
    if (const auto* error = std::get_if<PluginRunnerError>(&result))
        throw *error;
    return std::get<RunnerOutput>(std::move(result));
}

void RunnerFixture::checkTools()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!nodePath().isEmpty(), "these tests run real Node.js");
}

// The prelude ends without a line break, so line numbers in Node's error messages match `source`.
// The .mjs ending makes Node read the script as an ES module, which the import needs. A script
// cannot declare `out` or `writeOut` again.
RunnerTools RunnerFixture::child(const QString& name, const QString& source)
{
    const QString path = m_dir.filePath(name + u".mjs"_s);
    QFile file(path);
    const QString prelude = u"import { writeSync as writeOut } from 'node:fs'; const out = (t) => writeOut(3, t);"_s;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write((prelude + source).toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return RunnerTools { unconfinedNode(), path, bundledReaper() };
}

QString RunnerFixture::unconfinedNode()
{
    const QString path = m_dir.filePath(u"unconfined-node"_s);
    QFile file(path);
    if (!file.exists()) {
        // Only a question for the version as first argument fails; other calls go on to the real
        // Node.js. `exec` keeps the process id, so a signal to the child reaches Node.js itself.
        // env drops PWD, which a shell may have set.
        if (!file.open(QIODevice::WriteOnly)
            || file.write(
                   u"#!/bin/sh\n[ \"$1\" = --version ] && exit 1\nexec env -u PWD '%1' \"$@\"\n"_s.arg(nodePath())
                       .toUtf8())
                < 0)
            qFatal("cannot write %s", qPrintable(path));
        // Closing flushes the script before it can be run; a file made by QFile has no execute
        // permission until it is given one.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

QString RunnerFixture::marker(const QString& name) const { return m_dir.filePath(name + u".marker"_s); }

QStringList RunnerFixture::arguments() const { return { u"fetch"_s, u"--dir"_s, m_dir.path() }; }

// A file that cannot be read gives the same empty text as an empty one.
QString fileText(const QString& path) { return QString::fromUtf8(readBack(path).value_or(QByteArray())); }

void AppHomeFixture::makeHome()
{
    // emplace destroys the home and state of an earlier call. m_secrets stays, and its token is
    // written again under the same key.
    m_home.emplace();
    m_state.emplace();
    test::run(m_secrets.write(u"s3cret"_s, SecretKey::plugin(u"acme"_s, u"token"_s)));
    QVERIFY(writeBytes(m_home->file(u".claude/.credentials.json"_s),
        R"({"claudeAiOauth":{"accessToken":")" + kUserSecret.toUtf8() + R"("}})"));
}

LoadedConnector AppHomeFixture::install(const QJsonObject& manifest, const QByteArray& entry)
{
    const QString connectors = m_home->file(u"connectors"_s);
    writeAppFolder(connectors, u"neighbour"_s, appManifest(u"neighbour"_s));
    const QString folder = writeAppFolder(connectors, u"acme"_s, manifest, entry);
    // Loaded with no approvals: an app whose state is not ready is still returned, as long as its
    // manifest was read.
    const LoadedConnector app = *ConnectorRegistry::makeEntry(folder, {});
    if (!app.manifest)
        qFatal("the test app does not load: %s", qPrintable(app.state.reason()));
    return app;
}

QString AppHomeFixture::fetchOnce(const LoadedConnector& app, bool sandboxed)
{
    // A bubblewrap that is not there: the application runs the app without the sandbox.
    if (!sandboxed)
        qputenv("NOTCH_BWRAP_PATH", m_home->file(u"no-bwrap"_s).toUtf8());
    // The variable is set only while the runner is constructed, so the path counts at that moment
    // and not during the fetch.
    const ConnectorRunner runner(
        m_secrets, [](const QString&) { return std::optional<QString>(); }, *m_state, m_clock);
    qunsetenv("NOTCH_BWRAP_PATH");
    const auto result = test::run(attempt(runner.fetchMetrics(
        app, { ConnectorMetricRequest::make(u"w"_s, u"mrr"_s, PluginWindow::ending(TimeRange::day, m_clock.now())) })));
    // value(0) gives a default-made outcome for an empty list, where indexing would be out of
    // range.
    if (const auto* outcomes = std::get_if<QList<ConnectorMetricOutcome>>(&result))
        return outcomes->value(0).logSummary();
    return u"error: "_s + QString::fromUtf8(std::get<PluginRunnerError>(result).what());
}

QString AppHomeFixture::fetchWith(const LoadedConnector& app, const QString& bwrap, const QByteArray& landlock)
{
    if (!bwrap.isEmpty())
        qputenv("NOTCH_BWRAP_PATH", m_home->file(bwrap).toUtf8());
    if (!landlock.isEmpty())
        qputenv("NOTCH_LANDLOCK", landlock);
    // Leaves `sandboxed` at true, so fetchOnce does not replace the path set above. NOTCH_LANDLOCK
    // stays set until the fetch has ended.
    const QString summary = fetchOnce(app);
    qunsetenv("NOTCH_BWRAP_PATH");
    qunsetenv("NOTCH_LANDLOCK");
    return summary;
}

} // namespace bl::test
