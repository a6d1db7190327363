/*
 * Finds bubblewrap, tests whether it can build a sandbox here, and composes the options that
 * confine one run. The test and the real run both start from isolation(), so a passing probe() has
 * tried the same namespaces and system mounts a run gets. arguments() then adds the layout's own
 * paths and ends with "--", after which the caller puts the program to run. bubblewrap carries out
 * mount options in the order given, so the order of the appended lists matters. When the probe
 * reports a problem, modeNotice() turns its text into the message shown.
 */
#include "runtime/confinement/runner_sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include "runtime/runs/process_ended.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace bl::RunnerSandbox {

namespace {

    constexpr int kProbeTimeoutMs = 5000;
    constexpr qint64 kTmpBytes = 64 << 20;

    bool isExecutable(const QString& path)
    {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    }

    // Compares text only, so callers pass absolute paths. The final slash counts: "/usr/bin/node"
    // is inside, "/usrlocal/node" is not, and neither is "/usr" itself.
    bool isInsideUsr(const QString& path) { return path.startsWith(u"/usr/"_s); }

    // Debian's root keeps /bin, /lib and the like as links into /usr; elsewhere they are folders.
    QStringList rootLinks()
    {
        QStringList out;
        for (const QString& name : { u"bin"_s, u"sbin"_s, u"lib"_s, u"lib32"_s, u"lib64"_s, u"libx32"_s }) {
            const QFileInfo info(u"/"_s + name);
            // The link test comes first because isDir() follows links and would be true for a
            // linked /bin as well. symLinkTarget() gives an absolute target, so a /bin pointing to
            // "usr/bin" becomes "--symlink /usr/bin /bin". A name that does not exist adds
            // nothing.
            if (info.isSymLink())
                out << u"--symlink"_s << info.symLinkTarget() << info.absoluteFilePath();
            else if (info.isDir())
                out << u"--ro-bind"_s << info.absoluteFilePath() << info.absoluteFilePath();
        }
        return out;
    }

    // --unshare-all merely tries for a user namespace, so --unshare-user is there to insist on
    // one; --disable-userns needs it. --new-session takes the run off the controlling terminal, so
    // it cannot push input into it.
    QStringList isolation()
    {
        // Node.js itself is the namespace's first process: bubblewrap's own init would cost every run
        // a process more, and whatever the app leaves behind ends with the namespace all the same.
        QStringList out { u"--unshare-all"_s, u"--unshare-user"_s, u"--as-pid-1"_s, u"--disable-userns"_s,
            u"--cap-drop"_s, u"ALL"_s, u"--die-with-parent"_s, u"--new-session"_s, u"--ro-bind"_s, u"/usr"_s,
            u"/usr"_s };
        out << rootLinks();
        // The public CA certificates, for a Node.js that takes the system's rather than its own.
        out << u"--ro-bind-try"_s << u"/etc/ssl/certs"_s << u"/etc/ssl/certs"_s;
        // --size applies to the next --tmpfs alone and so must stand right before it. The limit is
        // 64 << 20 = 67108864 bytes.
        out << u"--proc"_s << u"/proc"_s << u"--dev"_s << u"/dev"_s << u"--size"_s << QString::number(kTmpBytes)
            << u"--tmpfs"_s << u"/tmp"_s;
        return out;
    }

    // Read-only at the path given and, where links lead elsewhere, at the resolved path too.
    void bindReadOnly(QStringList& out, const QString& path)
    {
        const QFileInfo info(path);
        const QString real = info.canonicalFilePath();
        if (real.isEmpty())
            return; // nothing there: the run reports what is missing
        const QString given = info.absoluteFilePath();
        // Both paths must be inside /usr for the existing mount to be enough. Otherwise the real
        // content is bound at the given path: /home/u/app linking to /srv/app shows up at both
        // places.
        if (isInsideUsr(real) && isInsideUsr(given))
            return; // there already
        out << u"--ro-bind"_s << real << given;
        if (real != given)
            out << u"--ro-bind"_s << real << real;
    }

    // The user's own entry alone: os.userInfo() and the C library find the run's user, and no
    // other account of the machine shows.
    void bindUserEntry(QStringList& out, const QString& folder)
    {
        if (folder.isEmpty())
            return;
        for (const QString& name : { u"passwd"_s, u"group"_s })
            out << u"--ro-bind"_s << QDir(folder).filePath(name) << u"/etc/"_s + name;
    }

} // namespace

QString proxyFolderInside() { return u"/run/brightledger"_s; }

QString proxySocketName() { return u"network"_s; }

// The run's folder is bound whole, so the socket keeps its outside name and appears as
// /run/brightledger/network.
QString proxySocketInside() { return proxyFolderInside() + u'/' + proxySocketName(); }

QString locate()
{
    const QString fromEnvironment = qEnvironmentVariable("NOTCH_BWRAP_PATH");
    // A path set here is final: when it is not an executable file the answer is empty, with no
    // fallback to the system's bwrap. An empty variable counts as unset.
    if (!fromEnvironment.isEmpty())
        return isExecutable(fromEnvironment) ? fromEnvironment : QString();
    return QStandardPaths::findExecutable(u"bwrap"_s, { u"/usr/bin"_s, u"/bin"_s });
}

QCoro::Task<std::optional<QString>> probe(QString bwrap, ProbeCache* cache, CancelToken stop)
{
    if (cache) {
        // The condition tests the outer optional only, so a remembered "no problem" is a hit too
        // and is returned without starting bubblewrap.
        if (const std::optional<std::optional<QString>> known = cache->find(bwrap))
            co_return *known;
    }
    const QString trueProgram = QStandardPaths::findExecutable(u"true"_s, { u"/usr/bin"_s });
    auto process = std::make_unique<QProcess>();
    // Starts empty, so bubblewrap sees PATH and nothing of this process's environment.
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    process->setProcessEnvironment(environment);
    // Taken before start(), since QProcess can report a failed start before that call returns.
    Suspension<bool> ended = processEnded(*process);
    bool timedOut = false;
    // The process is the timer's context, so destroying it also cancels the timer. The kill makes
    // the process end, which resumes the wait below with timedOut set.
    QTimer::singleShot(kProbeTimeoutMs, process.get(), [p = process.get(), &timedOut] {
        timedOut = true;
        p->kill();
    });
    process->start(bwrap, isolation() + QStringList { u"--remount-ro"_s, u"/"_s, u"--"_s, trueProgram });
    const bool ran = co_await ended;
    std::optional<QString> problem;
    // The order matters: a killed process also has an abnormal exit status, so the timeout is
    // checked before the status to give the truer reason.
    if (!ran) {
        problem = u"bubblewrap could not be started: "_s + process->errorString();
    } else if (timedOut) {
        problem = u"bubblewrap did not set up a sandbox in time"_s;
    } else if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        // Only the first line of the error output is kept, as the text goes into a one-line
        // notice. With no output, the exit code stands in, as in "bubblewrap ended with status 1".
        const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed().section(u'\n', 0, 0);
        problem = said.isEmpty() ? u"bubblewrap ended with status %1"_s.arg(process->exitCode()) : said;
    }
    // Failures and timeouts are stored like successes, so one cache does not ask again about the
    // same path. After a cancel the answer is still returned.
    if (cache && !stop.isCancelled())
        cache->store(bwrap, problem);
    co_return problem;
}

bool writeUserFiles(const QString& folder, const UserEntry& user)
{
    const auto write = [&folder](const QString& name, const QByteArray& text) {
        QFile file(QDir(folder).filePath(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    };
    // Stops at the first failure, so false can leave "passwd" written without "group".
    return write(u"passwd"_s, user.passwdLine()) && write(u"group"_s, user.groupLine());
}

QStringList arguments(const Layout& layout)
{
    QStringList out = isolation();
    for (const QString& program : { layout.node, layout.reaper }) {
        const QFileInfo info(program);
        const QString real = info.canonicalFilePath();
        // A program gets a bind just where /usr does not already show it. /opt/node linking to
        // /usr/bin/node is bound at /opt/node alone; /usr/bin/node linking to /opt/node is bound
        // at /opt/node too, since the link itself is visible in /usr. A missing program adds
        // nothing.
        if (!real.isEmpty() && !isInsideUsr(real))
            out << u"--ro-bind"_s << real << real;
        if (!real.isEmpty() && !isInsideUsr(info.absoluteFilePath()) && info.absoluteFilePath() != real)
            out << u"--ro-bind"_s << real << info.absoluteFilePath();
    }
    for (const QString& path : layout.readable)
        bindReadOnly(out, path);
    // A read-only mount still lets the run connect to the socket in it; it only keeps the folder's
    // entries from being changed.
    if (!layout.proxyFolder.isEmpty())
        out << u"--ro-bind"_s << layout.proxyFolder << proxyFolderInside();
    bindUserEntry(out, layout.userFolder);
    // Last, once every mount point on the root exists.
    out << u"--remount-ro"_s << u"/"_s << u"--chdir"_s << QFileInfo(layout.workingDirectory).absoluteFilePath()
        << u"--"_s;
    return out;
}

// An empty `kernelProblem` means the kernel's confinement is in force; a text means that it failed
// as well.
QString modeNotice(const QString& problem, const std::optional<QString>& kernelProblem)
{
    if (!kernelProblem)
        return u"no sandbox ("_s + problem
            + u"): the kernel confines apps instead (Landlock and seccomp): they read only their folder, "
              "change no file and reach no local socket, and from Linux 6.7 bind no TCP port and from 6.12 "
              "signal no other process, under the runner's fence"_s;
    return u"no sandbox ("_s + problem + u") and no kernel confinement ("_s + *kernelProblem
        + u"): apps run under the runner's fence alone, which keeps honest apps in bounds, not hostile ones"_s;
}

} // namespace bl::RunnerSandbox
