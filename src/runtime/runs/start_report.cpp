#include "runtime/runs/start_report.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Above the standard descriptors and descriptor 3, which the reaper takes for the result.
    constexpr int kLowestChildDescriptor = 4;
    // A report is a line or two; more is not the reaper's.
    constexpr qsizetype kMaxReport = 8192;
    constexpr QByteArrayView kReady = "ready";
    constexpr QByteArrayView kFailed = "failed ";

} // namespace

StartReport::StartReport()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    m_read = pair[0];
    m_child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kLowestChildDescriptor);
    ::close(pair[1]);
    ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) | O_NONBLOCK);
}

StartReport::~StartReport()
{
    closeChildEnd();
    if (m_read >= 0)
        ::close(m_read);
}

QStringList StartReport::reaperOptions(bool handOn) const
{
    QStringList options { u"--report"_s, QString::number(m_child) };
    if (handOn)
        options << u"--hand-on"_s;
    return options;
}

QStringList StartReport::sandboxStep(const QString& reaper) const
{
    return { reaper, u"--start"_s, u"--report"_s, QString::number(m_child) };
}

void StartReport::keepInChild() const
{
    // Between fork and exec: only what is safe there.
    ::fcntl(m_child, F_SETFD, 0);
}

void StartReport::closeChildEnd()
{
    if (m_child >= 0)
        ::close(m_child);
    m_child = -1;
}

QByteArray StartReport::takeReport()
{
    QByteArray bytes;
    char buffer[1024];
    while (m_read >= 0 && bytes.size() < kMaxReport) {
        const ssize_t got = ::read(m_read, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the end, or nothing more now from a helper that outlived the reaper
        bytes.append(buffer, got);
    }
    return bytes;
}

std::optional<QString> startFailure(const QByteArray& report, bool sandboxed, bool killed, const QByteArray& stderr)
{
    bool ready = false;
    for (const QByteArray& line : report.split('\n')) {
        if (line.startsWith(kFailed))
            return QString::fromUtf8(line.sliced(kFailed.size())).trimmed();
        ready = ready || line == kReady;
    }
    if (!sandboxed || ready || killed)
        return std::nullopt;
    const QString said = QString::fromUtf8(stderr).trimmed();
    return said.isEmpty() ? u"the sandbox could not be set up"_s : said;
}

} // namespace bl
