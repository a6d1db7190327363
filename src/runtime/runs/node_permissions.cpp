/*
 * Asks a Node.js executable for its version and turns the answer into permission options for
 * starting it. versionOf tries the cache first, and otherwise runs the executable, waits for it to
 * end and parses what it printed. A failed or odd answer becomes an empty version, which is cached
 * like a real one and for which `arguments` returns no options.
 */
#include "runtime/runs/node_permissions.h"
#include "runtime/runs/process_ended.h"
#include "runtime/runs/runner_process.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace bl::NodePermissions {

std::optional<NodeVersion> parseVersion(QByteArrayView text)
{
    // Six digits at most per number keep each toInt below within the range of int.
    static const QRegularExpression pattern(uR"(^v(\d{1,6})\.(\d{1,6})\.(\d{1,6})\n?$)"_s);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return std::nullopt;
    return NodeVersion { match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt() };
}

QStringList arguments(std::optional<NodeVersion> version, const QStringList& readable)
{
    if (!version)
        return {};
    const NodeVersion v = *version;
    QString flag;
    // The plain flag covers 22.13 and later 22.x, and everything from 23.5. Versions 23.0 to 23.4
    // fail this test and reach the experimental flag through `major >= 22`, as do 22.0 to 22.12.
    if (v >= NodeVersion { 23, 5, 0 } || (v.major == 22 && v.minor >= 13))
        flag = u"--permission"_s;
    else if (v.major >= 22 || (v.major == 21 && v.minor >= 6) || (v.major == 20 && v.minor >= 12))
        flag = u"--experimental-permission"_s;
    else
        return {};
    QStringList out { flag };
    // The model still counts as experimental on these versions and says so on standard error.
    if (v.major < 24)
        out << u"--disable-warning=ExperimentalWarning"_s;
    // The added slash keeps siblings apart: with "/a", "/a/b" and "/ab" readable, only "/a/b" is
    // dropped.
    for (const QString& path : readable) {
        // A file granted inside a granted folder makes Node.js refuse the folder itself.
        const bool inside = std::ranges::any_of(
            readable, [&path](const QString& other) { return path.startsWith(other + u'/') && other != path; });
        if (!inside)
            out << u"--allow-fs-read="_s + path;
    }
    return out;
}

std::optional<std::optional<NodeVersion>> VersionCache::find(const QString& node, const QDateTime& modified) const
{
    const auto known = m_probed.constFind(node);
    // Entries are keyed by path alone, so a replaced executable misses here and its next store
    // overwrites the old answer.
    if (known == m_probed.constEnd() || known->modified != modified)
        return std::nullopt;
    return known->version;
}

void VersionCache::store(const QString& node, const QDateTime& modified, std::optional<NodeVersion> version)
{
    m_probed.insert(node, Probed { modified, version });
}

QCoro::Task<std::optional<NodeVersion>> versionOf(QString node, VersionCache* cache, CancelToken stop)
{
    // Read before the executable starts: if the file is replaced meanwhile, the answer is stored
    // under the old time and not reused for the new file.
    const QDateTime modified = QFileInfo(node).lastModified();
    if (cache) {
        if (const std::optional<std::optional<NodeVersion>> known = cache->find(node, modified))
            co_return *known;
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(RunnerProcess::environment());
    // Obtained before the start, because QProcess can report a failed start from within start()
    // itself.
    Suspension<bool> ended = processEnded(*process);
    process->start(node, { u"--version"_s }, QIODevice::ReadOnly);
    // Not what it claims to be, should it hang: then it gets no permission options either.
    QTimer::singleShot(5000, process.get(), [p = process.get()] { p->kill(); });
    const bool ran = co_await ended;
    std::optional<NodeVersion> version;
    // A process killed by the timer does not end normally, so it leaves the version empty.
    if (ran && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0)
        version = parseVersion(process->readAllStandardOutput());
    if (cache && !stop.isCancelled())
        cache->store(node, modified, version);
    co_return version;
}

} // namespace bl::NodePermissions
