#include "runtime/runs/runner_process.h"
#include "base/suspension.h"
#include "base/task.h"
#include "core/stores/log.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/confinement/user_entry.h"
#include "runtime/reaper/landlock_abi.h"
#include "runtime/runs/node_permissions.h"
#include "runtime/runs/start_report.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    std::optional<QString> decodeUtf8(const QByteArray& bytes)
    {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }

    constexpr qsizetype kSummaryLength = 500;

} // namespace

std::optional<QString> RunnerOutput::resultLine() const
{
    if (!resultKey.isEmpty()) {
        const qsizetype at = stdout.indexOf(resultKey);
        if (at < 0)
            return std::nullopt;
        const qsizetype start = at + resultKey.size();
        qsizetype end = start;
        for (;;) {
            end = stdout.indexOf('\n', end);
            if (end < 0) {
                end = stdout.size();
                break;
            }
            if (end == start || stdout.at(end - 1) != '\r')
                break;
            ++end; // "\r\n" is one character and does not end the line
        }
        std::optional<QString> line = decodeUtf8(stdout.sliced(start, end - start));
        if (!line || line->isEmpty())
            return std::nullopt;
        return line;
    }
    const std::optional<QString> text = decodeUtf8(stdout);
    if (!text)
        return std::nullopt;
    // A line feed right after a carriage return belongs to one "\r\n" character and does not split.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text->size(); ++i) {
        const bool end = i == text->size();
        if (!end && (text->at(i) != u'\n' || (i > 0 && text->at(i - 1) == u'\r')))
            continue;
        if (i > start)
            return text->mid(start, i - start);
        start = i + 1;
    }
    return std::nullopt;
}

QString RunnerOutput::stderrSummary() const
{
    const std::optional<QString> text = decodeUtf8(stderr);
    if (!text)
        return u"no output"_s;
    // Counted in user-perceived characters, so a cut never splits one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *text);
    finder.toEnd();
    qsizetype start = text->size();
    for (qsizetype count = 0; count < kSummaryLength; ++count) {
        const qsizetype boundary = finder.toPreviousBoundary();
        if (boundary < 0)
            break;
        start = boundary;
    }
    return text->mid(start);
}

namespace RunnerProcess {

    QProcessEnvironment environment()
    {
        QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        if (zone.isEmpty())
            zone = u"UTC"_s;
        QProcessEnvironment env;
        env.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
        env.insert(u"HOME"_s, QDir::homePath());
        env.insert(u"TZ"_s, zone);
        return env;
    }

    namespace {

        Clock& systemClock()
        {
            static SystemClock clock;
            return clock;
        }

        Milliseconds toMilliseconds(double seconds)
        {
            constexpr double limit = 1e12; // some thirty years; beyond any real deadline
            if (!(seconds > 0))
                return Milliseconds(0);
            return Milliseconds(std::llround(std::min(seconds, limit) * 1000.0));
        }

        // The reaper's group: the reaper alone, unless it has died and left what it started.
        // False when no process of the group was left.
        bool signalGroup(qint64 group, int signal)
        {
            if (group <= 1)
                return false; // 0 and 1 would address our own group or every process
            return ::kill(-pid_t(group), signal) == 0 || errno != ESRCH;
        }

        bool isRunning(const QProcess* process) { return process && process->state() != QProcess::NotRunning; }

        // The reaper passes SIGTERM on to Node.js, and kills it on SIGUSR1; either way it then ends
        // every process of the run. Only while it is not yet reaped, so its pid cannot have been reused.
        void signalReaper(const QProcess* process, int signal)
        {
            if (!isRunning(process))
                return;
            if (const qint64 pid = process->processId(); pid > 1)
                ::kill(pid_t(pid), signal);
        }

        QCoro::Task<void> enforceDeadline(Clock* clock, Milliseconds after, QPointer<QProcess> process, qint64 group,
            std::shared_ptr<TimeoutWitness> witness, CancelToken token)
        {
            const bool due = co_await clock->sleep(after, token);
            if (!due)
                co_return;
            witness->fired = true;
            if (isRunning(process)) {
                qCInfo(Log::plugins()) << "runner deadline reached; terminating Node.js under reaper" << group;
                signalReaper(process, SIGTERM);
            }
            const bool graceOver = co_await clock->sleep(killGrace, token);
            if (!graceOver)
                co_return;
            if (isRunning(process)) {
                qCInfo(Log::plugins()) << "Node.js under reaper" << group
                                       << "ignored the terminate request; killing it";
                signalReaper(process, SIGUSR1);
            }
            const bool reaperStuck = co_await clock->sleep(reaperGrace, token);
            if (reaperStuck && isRunning(process)) {
                qCWarning(Log::plugins()) << "runner reaper" << group << "did not end; killing it";
                signalGroup(group, SIGKILL);
            }
        }

        // What is kept of the two outputs while the process runs: the start of standard output, the
        // end of standard error, so a flood costs no more than the bound.
        struct Collected {
            QByteArray stdout;
            QByteArray stderr;
            bool stdoutCut = false;
            bool stderrCut = false;

            void addStdout(const QByteArray& bytes)
            {
                const qsizetype room = RunnerOutput::keptBytes - stdout.size();
                stdout.append(bytes.first(std::min(room, bytes.size())));
                stdoutCut = stdoutCut || bytes.size() > room;
            }
            void addStderr(const QByteArray& bytes)
            {
                // Cut in steps of half the bound, not on every read: each cut moves the bound's bytes.
                if (stderr.capacity() < 3 * RunnerOutput::keptBytes / 2)
                    stderr.reserve(3 * RunnerOutput::keptBytes / 2);
                if (stderr.size() + bytes.size() > stderr.capacity()) {
                    const qsizetype drop
                        = std::min(stderr.size(), stderr.size() + bytes.size() - RunnerOutput::keptBytes);
                    stderr.remove(0, drop);
                    stderrCut = stderrCut || drop > 0;
                }
                stderrCut = stderrCut || bytes.size() > RunnerOutput::keptBytes;
                stderr.append(bytes.right(RunnerOutput::keptBytes));
            }

            RunnerOutput finish(qint32 status, bool killed)
            {
                RunnerOutput output;
                output.stdout = std::move(stdout);
                if (stdoutCut) // a line cut short is no line
                    output.stdout.truncate(output.stdout.lastIndexOf('\n') + 1);
                output.stderr = std::move(stderr);
                if (stderrCut || output.stderr.size() > RunnerOutput::keptBytes) {
                    qsizetype start = std::max<qsizetype>(0, output.stderr.size() - RunnerOutput::keptBytes);
                    // UTF-8 continuation bytes belong to the character a cut went through, wherever
                    // it fell: here, while collecting, or inside one large read.
                    while (start < output.stderr.size() && (quint8(output.stderr[start]) & 0xC0) == 0x80)
                        ++start;
                    output.stderr.remove(0, start);
                }
                output.status = status;
                output.killed = killed;
                return output;
            }
        };

        // Owns one run's process, and its sandbox's private folder and proxy, which outlive the
        // process. Destroyed early (the awaiting task went away), it stops the deadline and has the
        // reaper end the run before the QProcess kills and reaps it.
        struct RunGuard {
            std::optional<QTemporaryDir> runFolder;
            std::unique_ptr<NetworkProxy> proxy;
            std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
            qint64 group = 0;
            CancelToken deadline;

            RunGuard() = default;
            RunGuard(const RunGuard&) = delete;
            RunGuard& operator=(const RunGuard&) = delete;
            ~RunGuard()
            {
                deadline.cancel();
                QObject::disconnect(process.get(), nullptr, nullptr, nullptr);
                if (isRunning(process.get())) {
                    signalReaper(process.get(), SIGUSR1);
                    process->waitForFinished(int(reaperGrace.count())); // see reaperGrace
                }
                signalGroup(group, SIGKILL);
            }
        };

        // Calls `action` when `token` is cancelled while it exists.
        class StopSubscription {
        public:
            StopSubscription(CancelToken token, std::function<void()> action)
                : m_token(std::move(token))
                , m_id(m_token.onCancel(std::move(action)))
            {
            }
            StopSubscription(const StopSubscription&) = delete;
            StopSubscription& operator=(const StopSubscription&) = delete;
            ~StopSubscription() { m_token.unsubscribe(m_id); }

        private:
            CancelToken m_token;
            quint64 m_id;
        };

        QByteArray newResultKey()
        {
            quint32 words[4];
            QRandomGenerator::system()->fillRange(words);
            return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
        }

        // The request with the run's own keys for the runner script; none for a request that is no
        // JSON object, which the runner script refuses anyway.
        std::optional<QByteArray> withRunKeys(const QByteArray& input, const QByteArray& key, const QString& proxy,
            const NetworkProxy* loopback, const std::optional<UserEntry>& user)
        {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(input, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                return std::nullopt;
            QJsonObject request = document.object();
            request.insert(u"resultKey"_s, QString::fromLatin1(key));
            if (!proxy.isEmpty())
                request.insert(u"proxy"_s, proxy);
            if (loopback) {
                request.insert(u"proxyPort"_s, int(loopback->loopbackPort()));
                request.insert(u"proxySecret"_s, QString::fromLatin1(loopback->secret()));
            }
            if (user)
                request.insert(u"user"_s, user->toJson());
            return QJsonDocument(request).toJson(QJsonDocument::Compact);
        }

        // What Node.js may read: the folder, and the runner script with its parts beside it, each
        // as given and with its links resolved (Node.js checks the path a call names).
        QStringList readablePaths(const QString& workingDirectory, const QString& script)
        {
            QStringList paths { workingDirectory, script };
            const QFileInfo scriptInfo(script);
            const QFileInfoList parts
                = QDir(scriptInfo.absolutePath()).entryInfoList({ u"runner-*.cjs"_s }, QDir::Files, QDir::Name);
            for (const QFileInfo& part : parts)
                paths << part.absoluteFilePath();
            return paths;
        }

        QStringList withResolved(const QStringList& paths)
        {
            QStringList readable;
            for (const QString& path : paths) {
                const QFileInfo info(path);
                for (const QString& form : { info.absoluteFilePath(), info.canonicalFilePath() }) {
                    if (!form.isEmpty() && !readable.contains(form))
                        readable << form;
                }
            }
            return readable;
        }

    } // namespace

    QCoro::Task<void> waitForExit(QProcess* process)
    {
        Suspension<bool> exited;
        // Queued, so the waiter never resumes inside QProcess's own signal emission (it may delete
        // the process next).
        const auto connection = QObject::connect(
            process, &QProcess::finished, process, [exited] { exited.fire(true); }, Qt::QueuedConnection);
        if (process->state() == QProcess::NotRunning)
            exited.fire(true);
        co_await exited;
        QObject::disconnect(connection);
    }

    QCoro::Task<RunnerOutput> run(RunnerTools tools, QStringList arguments, QString workingDirectory, QByteArray input,
        double killAfter, Clock* clock, NodePermissions::VersionCache* versions, QStringList allowedHosts,
        CancelToken stop)
    {
        if (tools.reaper.isEmpty())
            throw PluginRunnerError::spawnFailed(u"the runner's reaper is missing"_s);
        Clock& runClock = clock ? *clock : systemClock();
        // Absolute paths, so nothing is looked up in PATH.
        const QString node = QFileInfo(tools.node).absoluteFilePath();
        const QStringList paths = readablePaths(workingDirectory, tools.script);
        const std::optional<NodePermissions::NodeVersion> version
            = co_await NodePermissions::versionOf(node, versions, stop);
        if (stop.isCancelled())
            throw RunStopped();

        // Declared before the guard, so it outlives the process.
        StartReport report;
        if (!report.isValid())
            throw PluginRunnerError::spawnFailed(u"the run's start report could not be set up: "_s + qt_error_string());
        RunGuard guard;
        // The sandbox and the kernel confinement are set up before Node.js starts: a missing Node.js is
        // a launch failure.
        if ((!tools.sandbox.isEmpty() || tools.kernelConfined) && !isExecutableFile(node))
            throw PluginRunnerError::spawnFailed(
                u"cannot start "_s + node + u": "_s + qt_error_string(QFileInfo::exists(node) ? EACCES : ENOENT));
        QStringList command { node };
        const std::optional<UserEntry> user = UserEntry::current();
        if (!tools.sandbox.isEmpty()) {
            guard.runFolder.emplace(QDir(QDir::tempPath()).filePath(u"brightledger-run-XXXXXX"_s));
            guard.proxy = std::make_unique<NetworkProxy>(allowedHosts, runClock);
            if (!guard.runFolder->isValid()
                || !guard.proxy->listen(guard.runFolder->filePath(RunnerSandbox::proxySocketName())))
                throw PluginRunnerError::spawnFailed(u"the run's network proxy could not start"_s);
            const QString reaper = QFileInfo(tools.reaper).absoluteFilePath();
            const QString userFolder = user && RunnerSandbox::writeUserFiles(guard.runFolder->path(), *user)
                ? guard.runFolder->path()
                : QString();
            command = QStringList { QFileInfo(tools.sandbox).absoluteFilePath() }
                + RunnerSandbox::arguments(
                    { node, reaper, paths, guard.runFolder->path(), workingDirectory, userFolder })
                + report.sandboxStep(reaper) + command;
        }
        const bool sandboxed = !tools.sandbox.isEmpty();
        QStringList confinement;
        if (!sandboxed && tools.kernelConfined) {
            confinement << u"--confine"_s;
            for (const QString& path : paths)
                confinement << u"--read"_s << QFileInfo(path).absoluteFilePath();
            // Where the kernel holds TCP connections, the proxy's port is the only one the run reaches.
            if (landlock::abiVersion() >= 4) {
                guard.proxy = std::make_unique<NetworkProxy>(allowedHosts, runClock);
                if (!guard.proxy->listenOnLoopback())
                    throw PluginRunnerError::spawnFailed(u"the run's network proxy could not start"_s);
                confinement << u"--connect-port"_s << QString::number(guard.proxy->loopbackPort());
            }
        }
        const QByteArray key = newResultKey();
        const std::optional<QByteArray> request = withRunKeys(input, key,
            sandboxed ? RunnerSandbox::proxySocketInside() : QString(), sandboxed ? nullptr : guard.proxy.get(), user);

        QProcess* process = guard.process.get();
        process->setProgram(QFileInfo(tools.reaper).absoluteFilePath());
        // Only for what told its version: a Node.js. Tracing an app turns on would write its log
        // into the working folder, the app's: it goes nowhere.
        const QStringList heapLimit = version
            ? QStringList { u"--max-old-space-size=%1"_s.arg(heapLimitMiB), u"--trace-event-file-pattern=/dev/null"_s }
            : QStringList();
        QStringList readable = withResolved(paths);
        // Without the sandbox the runner's fence reads the folder through descriptors it opened and
        // checked, by their /proc/self/fd/N paths; it judges every path there itself.
        if (tools.sandbox.isEmpty())
            readable << u"/proc/self/fd/"_s;
        process->setArguments(report.reaperOptions(!tools.sandbox.isEmpty()) + confinement + command
            + NodePermissions::arguments(version, readable) + heapLimit + QStringList { tools.script } + arguments);
        process->setWorkingDirectory(workingDirectory);
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setChildProcessModifier([report = &report] {
            ::setpgid(0, 0);
            report->keepInChild();
        });

        auto collected = std::make_shared<Collected>();
        QObject::connect(process, &QProcess::readyReadStandardOutput, process,
            [collected, process] { collected->addStdout(process->readAllStandardOutput()); });
        QObject::connect(process, &QProcess::readyReadStandardError, process,
            [collected, process] { collected->addStderr(process->readAllStandardError()); });

        Suspension<bool> started;
        QObject::connect(
            process, &QProcess::started, process, [started] { started.fire(true); }, Qt::QueuedConnection);
        QObject::connect(
            process, &QProcess::errorOccurred, process,
            [started, process] {
                if (process->error() == QProcess::FailedToStart)
                    started.fire(false);
            },
            Qt::QueuedConnection);
        process->start(QIODevice::ReadWrite);
        report.closeChildEnd();
        // Asynchronous: the run resumes on the event loop, never inside the owner's cancel.
        const StopSubscription stopping(stop, [process = QPointer<QProcess>(process)] {
            if (isRunning(process))
                signalReaper(process, SIGUSR1);
        });
        const bool launched = co_await started;
        const Milliseconds startedAt = runClock.elapsed();
        if (!launched) {
            qCWarning(Log::plugins()).noquote() << "Node.js did not start:" << process->errorString();
            throw PluginRunnerError::spawnFailed(process->errorString());
        }

        // 0 once QProcess has reaped a child that already ended: then there is nothing to signal.
        guard.group = process->processId();
        if (guard.group > 1)
            ::setpgid(pid_t(guard.group), pid_t(guard.group)); // the child does the same; whoever is first wins
        if (stop.isCancelled())
            throw RunStopped(); // the guard ends the run

        // The deadline runs before the request is written: a child that never reads its input must
        // still be stopped on time.
        auto witness = std::make_shared<TimeoutWitness>();
        spawn(enforceDeadline(&runClock, toMilliseconds(killAfter), QPointer<QProcess>(process), guard.group, witness,
                  guard.deadline),
            u"runner deadline"_s);

        // QProcess writes as the pipe drains, on the event loop; a child that exits unread only
        // produces a write error, never SIGPIPE for us.
        if (process->state() == QProcess::Running) {
            process->write(request.value_or(input));
            process->closeWriteChannel();
        }

        // QProcess reports the exit without waiting for end of file; the reaper has ended every
        // process of the run by then.
        co_await waitForExit(process);
        const Milliseconds endedAt = runClock.elapsed();
        guard.deadline.cancel();
        signalGroup(guard.group, SIGKILL);
        guard.group = 0;
        if (stop.isCancelled())
            throw RunStopped();

        collected->addStdout(process->readAllStandardOutput());
        collected->addStderr(process->readAllStandardError());
        RunnerOutput output = collected->finish(process->exitCode(), witness->fired);
        if (request)
            output.resultKey = key;
        output.durationMs = double((endedAt - startedAt).count());
        output.sandboxNotice = tools.sandboxNotice();
        if (guard.proxy) {
            output.networkCalls = guard.proxy->calls();
            output.connectionsTurnedAway = guard.proxy->turnedAway();
        }
        // Only the reaper's report tells a start that failed: the app's own standard error and exit
        // status could say anything.
        if (const std::optional<QString> failure
            = startFailure(report.takeReport(), sandboxed, output.killed, output.stderr)) {
            qCWarning(Log::plugins()).noquote() << "Node.js did not start:" << *failure;
            throw PluginRunnerError::spawnFailed(*failure);
        }
        co_return output;
    }

} // namespace RunnerProcess

} // namespace bl
