/*
 * Runs one metric plugin through the runner script and turns the outcome into a figure or an
 * exception. `run` collects the declared secrets, packs them into the JSON input, has the sandbox
 * checked, starts the process and then reads its result line. After each await the lifetime token
 * is tested before the secret store or shared state is used again, since their owner may be gone
 * by then. A new await needs the same test after it.
 */
#include "runtime/runs/plugin_runner.h"

#include "runtime/runtime_state.h"

#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

// The tools are located once, here, and each run starts from this result.
PluginRunner::PluginRunner(SecretStore& secrets, InstalledAppIds customAppIds, RuntimeState& state, Clock& clock,
    std::optional<QString> node, std::optional<QString> script, std::function<bool(const QString&)> isExecutable,
    CancelToken lifetime)
    : m_secrets(&secrets)
    , m_customAppIds(std::move(customAppIds))
    , m_state(&state)
    , m_clock(&clock)
    , m_tools(locateRunnerTools(std::move(node), std::move(script), std::move(isExecutable)))
    , m_lifetime(std::move(lifetime))
{
}

namespace {

    // Also catches ids with dots: plugin "a" asking for "b.token" would read app "a.b"'s token.
    bool belongsToCustomApp(const SecretKey& key, const QSet<QString>& appIds)
    {
        return std::ranges::any_of(
            appIds, [&key](const QString& appId) { return key.account.startsWith(SecretKey::pluginPrefix(appId)); });
    }

} // namespace

// The plugin is taken by value so that the coroutine keeps its own copy across the awaits,
// whatever happens to the caller's.
QCoro::Task<QMap<QString, QString>> PluginRunner::collectSecrets(LoadedPlugin plugin) const
{
    QMap<QString, QString> secrets;
    if (!plugin.manifest)
        co_return secrets;
    // The apps installed now: one installed since the runner was built keeps its secrets too.
    const QSet<QString> appIds = m_customAppIds ? m_customAppIds() : QSet<QString>();
    for (const PluginSecretDeclaration& declaration : plugin.manifest->secrets) {
        const SecretKey key = SecretKey::plugin(plugin.id, declaration.key);
        // Skipped before the read, so the store is not even asked for a secret that belongs to an
        // app.
        if (belongsToCustomApp(key, appIds))
            continue;
        // Declared outside the try so that the cancellation test below also follows a read that
        // failed.
        std::optional<QString> stored;
        try {
            const std::optional<QString> read = co_await m_secrets->read(key);
            stored = read;
        } catch (const SecretStoreError&) {
            // An unreadable secret is left out, as if none were stored.
        }
        if (m_lifetime.isCancelled())
            throw RunStopped();
        if (stored)
            secrets.insert(declaration.key, *stored);
    }
    co_return secrets;
}

QCoro::Task<PluginValue> PluginRunner::run(LoadedPlugin plugin) const
{
    if (!plugin.manifest)
        throw PluginRunnerError::failed(PluginFailureCode::manifest, u"This metric has no usable manifest."_s);

    const QMap<QString, QString> secrets = co_await collectSecrets(plugin);
    if (m_lifetime.isCancelled())
        throw RunStopped();
    QJsonObject secretObject;
    for (auto it = secrets.begin(); it != secrets.end(); ++it)
        secretObject.insert(it.key(), it.value());
    const QByteArray input = toJsonBytes(QJsonObject { { u"secrets"_s, secretObject } });
    // Two seconds more than the plugin's own limit, which leaves the runner time to end by itself
    // with the timeout status: a timeoutMs of 10000 gives 12.0 seconds.
    const double killAfter = double(plugin.manifest->timeoutMs) / 1000.0 + 2.0;
    // Built before the await: GCC 12 cannot keep a braced list alive across one.
    const QStringList arguments = QStringList() << u"run"_s << u"--dir"_s << plugin.directory;
    const RunnerTools tools = co_await withSandboxChecked(m_tools, &m_state->sandboxes, m_lifetime);
    if (m_lifetime.isCancelled())
        throw RunStopped();
    const RunnerOutput output = co_await RunnerProcess::run(tools, arguments, plugin.directory, input, killAfter,
        m_clock, &m_state->nodeVersions, plugin.manifest->allowedHosts, m_lifetime);
    if (m_lifetime.isCancelled())
        throw RunStopped();
    // Logged before the outcome is judged, so runs that time out or fail leave their standard
    // error in the log too.
    m_state->logs.appendRunnerLog(plugin.id, output.stderr);

    // Comes before the result line is looked at, so a run that timed out counts as such even if it
    // had printed a result.
    if (output.killed || output.status == PluginExit::timeout)
        throw PluginRunnerError::timedOut();
    if (const std::optional<QString> line = output.resultLine()) {
        std::optional<PluginRunResult> result;
        try {
            result = PluginRunResult::fromJson(JsonReader::parse(line->toUtf8()));
        } catch (const DecodingError&) {
            // Falls through to the unreadable output below.
        }
        if (result) {
            if (const auto* success = std::get_if<PluginRunResult::Success>(&result->value))
                co_return success->value;
            // Anything but a success is taken to be a failure; with a third alternative in the
            // variant, std::get would throw std::bad_variant_access here.
            const auto& failure = std::get<PluginRunResult::Failure>(result->value);
            throw PluginRunnerError::failed(failure.code, failure.message);
        }
    }
    // Reached when there was no result line or when it could not be decoded.
    throw PluginRunnerError::unreadableOutput(output.stderrSummary());
}

} // namespace bl
