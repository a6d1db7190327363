#include "runtime/runs/node_permissions.h"
#include "base/suspension.h"
#include "runtime/runs/runner_process.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace bl::NodePermissions {

std::optional<NodeVersion> parseVersion(QByteArrayView text)
{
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
    for (const QString& path : readable) {
        // A file granted inside a granted folder makes Node.js refuse the folder itself.
        const bool inside = std::ranges::any_of(
            readable, [&path](const QString& other) { return path.startsWith(other + u'/') && other != path; });
        if (!inside)
            out << u"--allow-fs-read="_s + path;
    }
    return out;
}

namespace {

    struct Probed {
        QDateTime modified;
        std::optional<NodeVersion> version;
    };

    // Runs are started from several places; the answers are shared.
    QMutex cacheLock;
    QHash<QString, Probed>& cache()
    {
        static QHash<QString, Probed> probed;
        return probed;
    }

} // namespace

QCoro::Task<std::optional<NodeVersion>> versionOf(QString node)
{
    const QDateTime modified = QFileInfo(node).lastModified();
    {
        const QMutexLocker lock(&cacheLock);
        const auto known = cache().constFind(node);
        if (known != cache().constEnd() && known->modified == modified)
            co_return known->version;
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(RunnerProcess::environment());
    Suspension<bool> ended;
    QObject::connect(
        process.get(), &QProcess::finished, process.get(), [ended] { ended.fire(true); }, Qt::QueuedConnection);
    QObject::connect(
        process.get(), &QProcess::errorOccurred, process.get(),
        [ended](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended.fire(false);
        },
        Qt::QueuedConnection);
    process->start(node, { u"--version"_s }, QIODevice::ReadOnly);
    // Not what it claims to be, should it hang: then it gets no permission options either.
    QTimer::singleShot(5000, process.get(), [p = process.get()] { p->kill(); });
    const bool ran = co_await ended;
    std::optional<NodeVersion> version;
    if (ran && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0)
        version = parseVersion(process->readAllStandardOutput());
    {
        const QMutexLocker lock(&cacheLock);
        cache().insert(node, Probed { modified, version });
    }
    co_return version;
}

} // namespace bl::NodePermissions
