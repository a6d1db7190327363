#pragma once

#include <QFile>
#include <QString>

#include <optional>

#include <sys/resource.h>

namespace bl::test {

// Allows core files to the processes this one starts, for the life of the object, as a user's
// `ulimit -c unlimited` does, then puts the limits back. Raises the hard limit where it may (root),
// else the soft limit up to the hard one.
class CoreFilesAllowed {
public:
    CoreFilesAllowed()
    {
        m_saved = getrlimit(RLIMIT_CORE, &m_previous) == 0;
        const rlimit unlimited { RLIM_INFINITY, RLIM_INFINITY };
        if (m_saved && setrlimit(RLIMIT_CORE, &unlimited) != 0) {
            const rlimit upToHard { m_previous.rlim_max, m_previous.rlim_max };
            (void)setrlimit(RLIMIT_CORE, &upToHard);
        }
    }
    ~CoreFilesAllowed()
    {
        if (m_saved)
            (void)setrlimit(RLIMIT_CORE, &m_previous);
    }
    CoreFilesAllowed(const CoreFilesAllowed&) = delete;
    CoreFilesAllowed& operator=(const CoreFilesAllowed&) = delete;

    // Why a crash would leave no core file in its working folder here, whatever a run's limit:
    // none when it would.
    static std::optional<QString> whyNoCoreFile()
    {
        rlimit now {};
        if (getrlimit(RLIMIT_CORE, &now) != 0 || now.rlim_cur == 0)
            return QStringLiteral("core files cannot be allowed here (the hard limit is 0)");
        QFile patternFile(QStringLiteral("/proc/sys/kernel/core_pattern"));
        if (!patternFile.open(QIODevice::ReadOnly))
            return QStringLiteral("the kernel's core_pattern cannot be read");
        const QString pattern = QString::fromLocal8Bit(patternFile.readAll()).trimmed();
        if (pattern.startsWith(u'|'))
            return QStringLiteral("the kernel pipes core files to a program: ") + pattern;
        if (pattern.isEmpty() || pattern.contains(u'/'))
            return QStringLiteral("the kernel writes core files elsewhere than the working folder: ") + pattern;
        return std::nullopt;
    }

private:
    rlimit m_previous {};
    bool m_saved = false;
};

} // namespace bl::test
