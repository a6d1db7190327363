/*
 * Runs an app's code in a Node.js process and turns the one result line it prints into typed
 * values. A fetch or a connect first collects the app's credentials, passes them with the requests
 * as JSON input, waits for the process, then decodes the line and writes a run-log entry. The two
 * verbs share that path and differ in what counts as a time-out and in which record they decode.
 * Secrets, logs, sandbox findings and host credentials belong to the owner, so cancellation is
 * checked after an await before they are touched again. The JSON conversions and log-line helpers
 * come first, the runner last.
 */
#include "runtime/runs/connector_runner.h"

#include "base/text.h"
#include "core/logic/iso8601.h"
#include "runtime/apps/connector_grants.h"
#include "runtime/runtime_state.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    QString readText(const JsonReader& r) { return r.string(); }

    // Each value goes through the reader, not through QJsonValue::toString, which would quietly
    // turn a number into empty text.
    QMap<QString, QString> readTextMap(const JsonReader& r)
    {
        QMap<QString, QString> map;
        const QJsonObject object = r.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), r.at(it.key()).string());
        return map;
    }

    QJsonObject writeTextMap(const QMap<QString, QString>& map)
    {
        QJsonObject object;
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), it.value());
        return object;
    }

    // Cuts the fraction off toward zero, so 143.9 gives "143". The 9.2e18 bound stays just under
    // the largest qint64 (about 9.223e18), since casting a larger double would be undefined.
    // Anything beyond it, infinity and NaN take Qt's general number format instead: 1e19 gives
    // "1e+19".
    QString wholeNumber(double value)
    {
        const double whole = std::trunc(value);
        if (std::isfinite(whole) && std::abs(whole) <= 9.2e18)
            return QString::number(qint64(whole));
        return QString::number(value);
    }

    // Seconds until the process is killed: the app's own limit and two seconds for Node.js itself.
    double killAfter(const ConnectorManifest& manifest) { return double(manifest.timeoutMs) / 1000.0 + 2.0; }

    // Names the manifest's limit, not the later moment of the kill: with timeoutMs 10000 the
    // process is killed after 12 seconds, but the text says 10000ms.
    QString timedOutText(const ConnectorManifest& manifest)
    {
        return u"timed out after "_s + QString::number(manifest.timeoutMs) + u"ms"_s;
    }

    const QString kNoUsableResult = u"the runner printed no usable result"_s;

    // A missing line and one that does not decode as T both come back as nullopt, so callers
    // handle a single failure case. Other exceptions than DecodingError pass through.
    template <class T> std::optional<T> decodeLine(const RunnerOutput& output)
    {
        const std::optional<QString> line = output.resultLine();
        if (!line)
            return std::nullopt;
        try {
            return T::fromJson(JsonReader::parse(line->toUtf8()));
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }

} // namespace

ConnectorMetricRequest ConnectorMetricRequest::make(
    QString id, QString metric, const PluginWindow& window, QMap<QString, QString> params)
{
    // The values follow the order of the struct's fields, since this is aggregate initialization:
    // params comes before range here, although it is the last parameter. A request made this way
    // asks for the previous period too.
    return { std::move(id), std::move(metric), std::move(params), window.range, window.granularity,
        ISO8601::format(window.from), ISO8601::format(window.to), true };
}

ConnectorMetricRequest ConnectorMetricRequest::fromJson(const JsonReader& r)
{
    // The returned object is dropped; the call is made for its check that the value is an object.
    r.object();
    return { r.string(u"id"), r.string(u"metric"), r.record(u"params", readTextMap),
        r.enumeration<TimeRange>(u"range", TimeRange::month),
        r.enumeration<Granularity>(u"granularity", Granularity::day), r.string(u"from"), r.string(u"to"),
        r.boolean(u"comparePrevious") };
}

QJsonObject ConnectorMetricRequest::toJson() const
{
    return { { u"id"_s, id }, { u"metric"_s, metric }, { u"params"_s, writeTextMap(params) },
        { u"range"_s, rawValue(range) }, { u"granularity"_s, rawValue(granularity) }, { u"from"_s, from },
        { u"to"_s, to }, { u"comparePrevious"_s, comparePrevious } };
}

ConnectorMetricValue ConnectorMetricValue::fromJson(const JsonReader& r)
{
    r.object();
    ConnectorMetricValue v;
    v.value = r.number(u"value");
    v.previousValue = r.optNumber(u"previousValue");
    // Missing points become an empty list, because the field has no absent state. The items below
    // keep the difference, and logSummary relies on it.
    v.points = r.optList(u"points", MetricPoint::fromJson).value_or(QList<MetricPoint>());
    v.items = r.optList(u"items", MetricListItem::fromJson);
    v.currency = r.optString(u"currency");
    v.note = r.optString(u"note");
    v.asOf = r.optString(u"asOf");
    return v;
}

QJsonObject ConnectorMetricValue::toJson() const
{
    QJsonObject o { { u"value"_s, value },
        { u"points"_s, writeList(points, [](const MetricPoint& p) { return p.toJson(); }) } };
    putOptional(o, u"previousValue"_s, previousValue);
    putOptional(o, u"items"_s, items, [](const QList<MetricListItem>& list) {
        return writeList(list, [](const MetricListItem& item) { return item.toJson(); });
    });
    putOptional(o, u"currency"_s, currency);
    putOptional(o, u"note"_s, note);
    putOptional(o, u"asOf"_s, asOf);
    return o;
}

QString ConnectorMetricOutcome::id() const
{
    // One generic lambda serves both alternatives, so Success and Failure must each keep a field
    // named id; metric() depends on their metric field in the same way.
    return std::visit([](const auto& outcome) { return outcome.id; }, value);
}

QString ConnectorMetricOutcome::metric() const
{
    return std::visit([](const auto& outcome) { return outcome.metric; }, value);
}

QString ConnectorMetricOutcome::logSummary() const
{
    if (const auto* failure = std::get_if<Failure>(&value))
        return u"failed "_s + failure->metric + u" ["_s + rawValue(failure->code) + u"] "_s + failure->message;
    const Success& success = std::get<Success>(value);
    QString line = u"ok "_s + success.metric + u" value="_s + shortestDecimal(success.result.value);
    if (!success.result.points.isEmpty())
        line += u" points="_s + QString::number(success.result.points.size());
    if (success.result.items)
        line += u" rows="_s + QString::number(success.result.items->size());
    return line;
}

ConnectorMetricOutcome ConnectorMetricOutcome::fromJson(const JsonReader& r)
{
    r.object();
    const QString metric = r.string(u"metric");
    // An outcome without an id takes its metric's name as the id. Two requests for the same metric
    // with different params can then be told apart only if the app echoes their ids.
    const QString id = r.optString(u"id").value_or(metric);
    // The ok flag picks the alternative and so the fields that are read: a success needs result, a
    // failure needs code and message.
    if (r.boolean(u"ok"))
        return { Success { id, metric, r.record(u"result", ConnectorMetricValue::fromJson) } };
    const PluginFailureCode code = r.record(u"code", pluginFailureCodeFromJson);
    return { Failure { id, metric, code, r.string(u"message") } };
}

QJsonObject ConnectorMetricOutcome::toJson() const
{
    if (const auto* success = std::get_if<Success>(&value))
        return { { u"id"_s, success->id }, { u"metric"_s, success->metric }, { u"ok"_s, true },
            { u"result"_s, success->result.toJson() } };
    const Failure& failure = std::get<Failure>(value);
    return { { u"id"_s, failure.id }, { u"metric"_s, failure.metric }, { u"ok"_s, false },
        { u"code"_s, bl::toJson(failure.code) }, { u"message"_s, failure.message } };
}

ConnectorRunResult ConnectorRunResult::fromJson(const JsonReader& r)
{
    r.object();
    ConnectorRunResult result;
    result.ok = r.boolean(u"ok");
    result.outcomes = r.list(u"outcomes", ConnectorMetricOutcome::fromJson);
    // This is the time the app's side reports. fetchMetrics logs the time measured by the process
    // runner instead.
    result.durationMs = r.optNumber(u"durationMs").value_or(0);
    result.httpCalls = r.optList(u"httpCalls", PluginHttpCall::fromJson).value_or(QList<PluginHttpCall>());
    result.logs = r.optList(u"logs", readText).value_or(QStringList());
    return result;
}

ConnectorVerifyResult ConnectorVerifyResult::fromJson(const JsonReader& r)
{
    r.object();
    ConnectorVerifyResult result;
    result.ok = r.boolean(u"ok");
    result.code = r.has(u"code") ? std::optional(r.record(u"code", pluginFailureCodeFromJson)) : std::nullopt;
    result.message = r.optString(u"message");
    // The details must be an object, but each field in it may be missing, so an empty object gives
    // Details with nothing set.
    result.result = r.optRecord(u"result", [](const JsonReader& d) {
        d.object();
        return Details { d.optString(u"accountLabel"), d.optString(u"currency"),
            d.optList(u"unavailableMetrics", readText) };
    });
    return result;
}

QJsonObject ConnectorVerifyResult::toJson() const
{
    QJsonObject o { { u"ok"_s, ok } };
    putOptional(o, u"code"_s, code, [](PluginFailureCode c) { return bl::toJson(c); });
    putOptional(o, u"message"_s, message);
    putOptional(o, u"result"_s, result, [](const Details& details) {
        QJsonObject d;
        putOptional(d, u"accountLabel"_s, details.accountLabel);
        putOptional(d, u"currency"_s, details.currency);
        putOptional(d, u"unavailableMetrics"_s, details.unavailableMetrics,
            [](const QStringList& ids) { return QJsonArray::fromStringList(ids); });
        return d;
    });
    return o;
}

QString httpCallLine(const PluginHttpCall& call)
{
    // A status, when there is one, wins over the blocked flag. The flag only decides between
    // "blocked" and "no response" for a call that got no status.
    QString status;
    if (call.status)
        status = QString::number(*call.status);
    else
        status = call.blocked ? u"blocked"_s : u"no response"_s;
    return QStringList { call.method, call.host, status, wholeNumber(call.ms) + u"ms"_s }.join(u' ');
}

QString shortestDecimal(double value)
{
    // Whole numbers under 1e16 are written in fixed notation, so 1234 gives "1234.0" and not an
    // exponent form. The rest, such as 0.1, 1e16 or NaN, takes the shortest general format, where
    // 1e16 becomes "1e+16".
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e16)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Node.js and the script are located once, here, and kept for the runner's life; the sandbox check
// is made at each run instead. The references are stored as plain pointers, so the runner owns
// none of these objects.
ConnectorRunner::ConnectorRunner(SecretStore& secrets, ApprovalLookup approvals, RuntimeState& state, Clock& clock,
    std::optional<QString> node, std::optional<QString> script, std::function<bool(const QString&)> isExecutable,
    CancelToken lifetime)
    : m_secrets(&secrets)
    , m_approvals(std::move(approvals))
    , m_state(&state)
    , m_clock(&clock)
    , m_tools(locateRunnerTools(std::move(node), std::move(script), std::move(isExecutable)))
    , m_lifetime(std::move(lifetime))
{
}

// Must come before the first use of m_secrets or m_state after a co_await. Cancellation is only
// noticed where this is called or where the token is passed on.
void ConnectorRunner::throwIfStopped() const
{
    if (m_lifetime.isCancelled())
        throw RunStopped();
}

bool ConnectorRunner::hostCredentialApproved(const QString& appId, HostCredential credential) const
{
    // Only grants the user approved count: an app waiting for approval, or one changed to ask for
    // a credential since, gets none. An approval from before grants names no credential. Asked
    // at each run: an approval revoked since the runner was built no longer counts.
    const std::optional<QString> stored = m_approvals ? m_approvals(appId) : std::nullopt;
    // Covers both a runner built without an approval lookup and an app with no stored approval.
    if (!stored)
        return false;
    // Stored text that yields no grants counts as no approval, so the answer is false and the run
    // goes on without the credential.
    const std::optional<ConnectorGrants> granted = parseGrants(*stored);
    return granted && granted->hostCredentials.contains(rawValue(credential));
}

// The connector is taken by value so that the coroutine frame holds its own copy; a reference
// could dangle while a secret is being read. The other coroutines here take their parameters by
// value for the same reason.
QCoro::Task<QMap<QString, QString>> ConnectorRunner::collectCredentials(LoadedConnector connector) const
{
    QMap<QString, QString> credentials;
    if (!connector.manifest)
        co_return credentials;
    for (const ConnectorAuthField& field : connector.manifest->auth) {
        std::optional<QString> stored;
        try {
            const std::optional<QString> read = co_await m_secrets->read(SecretKey::plugin(connector.id, field.key));
            stored = read;
        } catch (const SecretStoreError&) {
            // An unreadable secret is left out, as if none were stored.
        }
        // Placed after the catch so that a failed read is followed by the check as well, before
        // the loop goes back to m_secrets.
        throwIfStopped();
        // The manifest's default holds until the user picks a choice, whether or not the pane
        // ever showed the app.
        if ((!stored || stored->isEmpty()) && field.choiceDefault())
            stored = field.choiceDefault();
        // Stored text that is empty and has no default to replace it is still passed on as an
        // empty value; only a field with nothing stored and no default is left out.
        if (stored)
            credentials.insert(field.key, *stored);
    }
    // Host credentials are added last, and insert replaces an existing key: if a field has the
    // same key as an approved, usable host credential, the host's token is what the app receives.
    for (const HostCredential credential : connector.manifest->knownHostCredentials()) {
        // Approval is checked before the credential is looked up, so an unapproved one is never
        // requested from the shared state.
        if (!hostCredentialApproved(connector.id, credential))
            continue;
        const HostCredentials::Outcome outcome = m_state->credentials.outcome(credential, m_clock->now());
        // A credential that is not usable at this moment is skipped without an error, and the app
        // runs without that key.
        if (outcome.isUsable())
            credentials.insert(rawValue(credential), outcome.token);
    }
    co_return credentials;
}

// The connector must have a manifest: it is dereferenced below without a check, and both callers
// throw first when it is missing.
QCoro::Task<RunnerOutput> ConnectorRunner::runVerb(LoadedConnector connector, QString verb, QJsonArray requests) const
{
    const QMap<QString, QString> credentials = co_await collectCredentials(connector);
    throwIfStopped();
    // Credentials go into the input bytes and not among the arguments, because a process's command
    // line can be read by other processes on many systems.
    const QByteArray input
        = toJsonBytes(QJsonObject { { u"credentials"_s, writeTextMap(credentials) }, { u"requests"_s, requests } });
    // Built before the await: GCC 12 cannot keep a braced list alive across one.
    const QStringList arguments = QStringList() << verb << u"--dir"_s << connector.directory;
    // The checked tools are a local value for this run; m_tools stays as it was located.
    const RunnerTools tools = co_await withSandboxChecked(m_tools, &m_state->sandboxes, m_lifetime);
    throwIfStopped();
    const RunnerOutput output = co_await RunnerProcess::run(tools, arguments, connector.directory, input,
        killAfter(*connector.manifest), m_clock, &m_state->nodeVersions, connector.manifest->allowedHosts, m_lifetime);
    throwIfStopped();
    // Written before the caller judges the result, so a run that timed out or printed nothing
    // usable still leaves its standard error.
    m_state->logs.appendRunnerLog(connector.id, output.stderr);
    co_return output;
}

// Takes the run by value, so the notes and network calls added here go into the log entry and not
// into the caller's copy.
void ConnectorRunner::logRun(const LoadedConnector& connector, ConnectorLog::Run run, const RunnerOutput& output) const
{
    // The set of apps already told lives in the shared state, so the notice appears once per app
    // even across several runners using that state.
    if (const std::optional<QString> notice = output.sandboxNotice;
        notice && !m_state->toldUnsandboxed.contains(connector.id)) {
        m_state->toldUnsandboxed.insert(connector.id);
        run.notes << *notice;
    }
    for (const NetworkCall& call : output.networkCalls)
        run.networkCalls << call.logLine();
    if (output.connectionsTurnedAway > 0)
        run.notes << u"%1 connections hung up on: too many open at once"_s.arg(output.connectionsTurnedAway);

    // If strictUtf8 gives no text, the entry's standard error stays empty. The bytes themselves
    // were already handed to the error-output log in runVerb.
    run.stderr = strictUtf8(output.stderr).value_or(QString());
    m_state->logs.appendRunLog(connector.id, run, m_clock->now());
}

QCoro::Task<QList<ConnectorMetricOutcome>> ConnectorRunner::fetchMetrics(
    LoadedConnector connector, QList<ConnectorMetricRequest> requests) const
{
    if (!connector.manifest)
        throw PluginRunnerError::failed(PluginFailureCode::manifest, u"This app has no usable manifest."_s);
    // Nothing to ask means no process and no log entry. The manifest check comes first, so an app
    // without one throws even for an empty list.
    if (requests.isEmpty())
        co_return QList<ConnectorMetricOutcome>();

    ConnectorLog::Run run;
    run.verb = u"fetch"_s;
    for (const ConnectorMetricRequest& request : requests)
        run.requested << request.metric;
    const QJsonArray requestArray = writeList(requests, [](const ConnectorMetricRequest& r) { return r.toJson(); });
    // An exception from here leaves before logRun, so a stopped run writes no run-log entry.
    const RunnerOutput output = co_await runVerb(connector, u"fetch"_s, requestArray);
    throwIfStopped();

    // A fetch counts as timed out in two ways: the process was killed from outside, or it ended by
    // itself with the time-out status. Either way the output is not decoded, even if a result line
    // was printed.
    if (output.killed || output.status == PluginExit::timeout) {
        run.failure = timedOutText(*connector.manifest);
        logRun(connector, run, output);
        throw PluginRunnerError::timedOut();
    }
    const std::optional<ConnectorRunResult> result = decodeLine<ConnectorRunResult>(output);
    if (!result) {
        run.failure = kNoUsableResult;
        logRun(connector, run, output);
        throw PluginRunnerError::unreadableOutput(output.stderrSummary());
    }
    // The run's time as measured here: the result line is the app's to write.
    run.durationMs = output.durationMs;
    for (const ConnectorMetricOutcome& outcome : result->outcomes)
        run.outcomes << outcome.logSummary();
    for (const PluginHttpCall& call : result->httpCalls)
        run.httpCalls << httpCallLine(call);
    run.connectorLogs = result->logs;
    logRun(connector, run, output);
    // The outcomes are not paired with the requests here, so a caller finds its answers by id and
    // not by position.
    co_return result->outcomes;
}

QCoro::Task<ConnectorVerifyResult> ConnectorRunner::verifyConnector(LoadedConnector connector) const
{
    if (!connector.manifest)
        throw PluginRunnerError::failed(PluginFailureCode::manifest, u"This app has no usable manifest."_s);

    ConnectorLog::Run run;
    run.verb = u"connect"_s;
    // Connect sends an empty requests array, so the input has the same shape for both verbs.
    const RunnerOutput output = co_await runVerb(connector, u"connect"_s, QJsonArray());
    throwIfStopped();

    // Exit status 3 alone is no time-out here: connect has no per-metric time limit of its own.
    if (output.killed) {
        run.failure = timedOutText(*connector.manifest);
        logRun(connector, run, output);
        throw PluginRunnerError::timedOut();
    }
    const std::optional<ConnectorVerifyResult> result = decodeLine<ConnectorVerifyResult>(output);
    if (!result) {
        run.failure = kNoUsableResult;
        logRun(connector, run, output);
        throw PluginRunnerError::unreadableOutput(output.stderrSummary());
    }
    // The label sits behind two optionals, the details and the field inside them. Without it the
    // line reads "ok connected"; a refusal without a message reads "failed no reason given".
    if (result->ok) {
        const std::optional<QString> label = result->result ? result->result->accountLabel : std::nullopt;
        run.outcomes << u"ok "_s + label.value_or(u"connected"_s);
    } else {
        run.outcomes << u"failed "_s + result->message.value_or(u"no reason given"_s);
    }
    // A refusal by the app is still a completed run: it is logged as an outcome, with run.failure
    // left unset, and returned to the caller.
    logRun(connector, run, output);
    co_return *result;
}

} // namespace bl
