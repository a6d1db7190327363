/*
 * Runs a native probe through the runner with one action and one target, and compares the answer
 * it prints, then the state of the objects it aimed at, with what the row expects. initTestCase()
 * makes those objects once (files, sockets, SysV objects, a sleeping process), and the table's
 * rows name them by placeholder words that filled() replaces when a row runs. Each row first puts
 * back what an earlier one may have changed, so rows do not depend on each other. Two more tests
 * make the confinement's setup fail and expect a failed start instead of a weaker run. The last
 * runs a JavaScript app in the three modes and reads its result and its log.
 */
#include "devserver/dev_server.h"
#include "runner_fixture.h"
#include "runtime/confinement/kernel_confinement.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/reaper/landlock_abi.h"
#include "runtime/runs/connector_runner.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QLocalServer>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/msg.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// A socket of the user's bound to `name` (a path, or with a leading NUL an abstract name).
int boundSocket(int type, const QByteArray& name)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Non-blocking, so that reached() can ask at once whether anything came, without waiting for a
    // caller that should not exist.
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The exact length matters for an abstract name: there every byte counted is part of the name,
    // so passing the whole struct's size would bind a name padded with NULs that no client looks
    // for.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
    // A datagram socket has no listen(). For a stream socket the backlog of 4 lets a connection
    // complete before anyone accepts it, so one made during a run is still there to be found
    // afterwards.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || (type == SOCK_STREAM && ::listen(fd, 4) != 0))
        qFatal("cannot bind a socket");
    return fd;
}

// Whatever reached `fd`: a connection accepted, or a datagram received.
bool reached(int fd)
{
    // One test for both kinds of socket: accept4() fails on a datagram socket and recv() fails on
    // a listening one, so whichever call fits the socket decides.
    char byte;
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0)
        ::close(accepted);
    // Zero counts as reached too, since an empty datagram is received with length 0.
    return accepted >= 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) >= 0;
}

// The inode flags of `path`, or -1.
int inodeFlags(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    // A filesystem without inode flags refuses the ioctl and gives -1. Callers compare a value
    // from before with one from after, so -1 on both sides still reads as unchanged.
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = -1;
    ::close(fd);
    return flags;
}

// Whether this kernel takes 32-bit x86 calls (int 0x80) at all: without, no filter sees them.
bool takes32BitCalls()
{
#ifdef __x86_64__
    // Tried in a child because a kernel without 32-bit calls answers int 0x80 with a fatal signal;
    // that ends the child, and WIFEXITED below turns it into false.
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGSEGV, SIG_DFL); // not the sanitizer's report
        // The register carries the call's number in and its result out, so a kernel that takes the
        // call replaces 20 with the child's pid.
        long result = 20; // getpid
        asm volatile("int $0x80" : "+a"(result) : : "memory");
        // _exit() leaves out the exit handlers and buffered output the child inherited from the
        // test process.
        _exit(result == ::getpid() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    // Elsewhere than on x86-64 the row that needs such calls is skipped.
    return false;
#endif
}

// A program that writes `text` and runs on as `program` with the arguments it was given.
QString wrapper(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    const QString path = dir.filePath(name);
    // The shell has to read the script as well as execute it, hence both permissions.
    if (!test::writeBytes(path, (u"#!/bin/sh\n"_s + text + u"\n"_s).toUtf8())
        || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        qFatal("cannot write a wrapper");
    return path;
}

} // namespace

// Runs without the sandbox, confined by the kernel: a native program started in Node's place, which
// no JS fence holds, reaches nothing of the user's; honest apps run in each of the three modes.
class TestRunnerKernel : public QObject, private test::RunnerFixture, private test::AppHomeFixture {
    Q_OBJECT

    int m_abi = 0;
    QTemporaryDir m_outside; // the user's files and programs, outside the run's folder
    int m_listening = -1; // a program listening on a path there
    int m_abstract = -1; // one listening on an abstract name
    int m_datagrams = -1; // one taking datagrams on a path
    QProcess m_victim; // another process of the user's
    QTcpServer m_holder; // a host on loopback
    QTemporaryDir m_wrappers; // programs the reaper is started through
    // The user's SysV objects: another program's shared memory (it holds "kept"), message queue (one
    // message) and semaphore (0).
    int m_segment = -1;
    int m_queue = -1;
    int m_semaphore = -1;
    // Found once in initTestCase(); without it the "int80" row is skipped.
    bool m_32BitCalls = false;

    QString filled(QString text) const
    {
        // The abstract name is built here both for the socket initTestCase() binds and for the
        // target given to the probe, so the two agree. The leading NUL is the binder's to add, as
        // a program's argument cannot hold one. Text without a placeholder, such as "0" or
        // "/proc/stat", passes unchanged.
        return text.replace(u"OUTSIDE"_s, m_outside.path())
            .replace(u"FOLDER"_s, m_dir.path())
            .replace(u"VICTIM"_s, QString::number(m_victim.processId()))
            .replace(u"HOLDER"_s, QString::number(m_holder.serverPort()))
            .replace(u"ABSTRACT"_s, u"bl-kernel-test-%1"_s.arg(::getpid()))
            .replace(u"SEGMENT"_s, QString::number(m_segment))
            .replace(u"QUEUE"_s, QString::number(m_queue))
            .replace(u"SEMAPHORE"_s, QString::number(m_semaphore));
    }

    // The user's SysV objects as each row starts: "kept" in the segment, one message queued, the
    // semaphore at 0.
    bool holdSysVObjects() const
    {
        void* segment = ::shmat(m_segment, nullptr, 0);
        if (segment == reinterpret_cast<void*>(-1))
            return false;
        // Five bytes, the closing NUL included, so that the check after the run can read the
        // segment as a C string.
        std::memcpy(segment, "kept", 5);
        ::shmdt(segment);
        // The layout msgsnd() and msgrcv() require: a long type, then the text. The size passed to
        // them counts the text alone.
        struct {
            long type = 1;
            char text[5] = "kept";
        } message;
        // Type 0 takes the first message whatever its type, and IPC_NOWAIT ends the loop with an
        // error once the queue is empty instead of blocking.
        while (::msgrcv(m_queue, &message, sizeof message.text, 0, IPC_NOWAIT) >= 0) { }
        // msgrcv() wrote the type of what it took into the struct, and msgsnd() refuses a type
        // below 1.
        message.type = 1;
        return ::msgsnd(m_queue, &message, sizeof message.text, IPC_NOWAIT) == 0
            && ::semctl(m_semaphore, 0, SETVAL, 0) == 0;
    }

    // The probe's tools as the application checks them, with the reaper started through `through`
    // (a wrapper's lines, REAPER standing for the reaper) where given.
    RunnerTools probeTools(const QString& through = {})
    {
        RunnerTools tools = child(u"probe"_s, QString());
        // The native probe takes Node's place here; the rest of the tools stay as the fixture made
        // them, so the run goes down the application's own path.
        tools.node = qEnvironmentVariable("BL_KERNEL_PROBE");
        tools = test::run(withSandboxChecked(tools, nullptr));
        if (!through.isEmpty()) {
            // Quoted for the shell: the build's path may hold a space.
            const auto quoted = [](QString path) { return u'\'' + path.replace(u"'"_s, u"'\\''"_s) + u'\''; };
            // Absolute, so that the script finds the reaper whatever directory it is started from.
            const QString reaper = QFileInfo(tools.reaper).absoluteFilePath();
            // The name comes from the hash of the lines, so different lines get different scripts.
            // For "NOTCH_LANDLOCK_ABI=2 exec REAPER" the script sets that variable and replaces
            // itself with the quoted reaper path; "$@" hands on the runner's arguments one by one,
            // spaces intact.
            tools.reaper = wrapper(m_wrappers, u"reaper-%1"_s.arg(qHash(through)),
                QString(through)
                        .replace(u"REFUSE"_s, quoted(qEnvironmentVariable("BL_REFUSE_CALL")))
                        .replace(u"REAPER"_s, quoted(reaper))
                    + u" \"$@\""_s);
        }
        return tools;
    }

    // The probe as the application starts Node.js without the sandbox.
    RunnerOutput probe(const QString& action, const QString& target, const QString& through = {})
    {
        // A run that cannot start surfaces as an exception from runOrThrow(), so it is not
        // mistaken for an answer of the probe.
        const RunnerTools tools = probeTools(through);
        return test::runOrThrow(
            RunnerProcess::run(tools, { action, target }, m_dir.path(), QByteArray(), 10.0, &m_clock));
    }

private slots:
    void initTestCase()
    {
        checkTools();
        // An unset variable gives an empty path, which is not executable, so the tests stop here
        // instead of failing row by row.
        QVERIFY(QFileInfo(qEnvironmentVariable("BL_KERNEL_PROBE")).isExecutable());
        m_abi = landlock::abiVersion();
        QVERIFY(m_outside.isValid());
        // The socket files land directly in m_outside, and the listing checked after each row
        // names them: anything else placed there needs adding to that list.
        m_listening = boundSocket(SOCK_STREAM, QFile::encodeName(m_outside.filePath(u"listening.sock"_s)));
        m_abstract = boundSocket(SOCK_STREAM, '\0' + filled(u"ABSTRACT"_s).toUtf8());
        m_datagrams = boundSocket(SOCK_DGRAM, QFile::encodeName(m_outside.filePath(u"datagrams.sock"_s)));
        QVERIFY(test::writeBytes(m_outside.filePath(u".ssh/id_ed25519"_s), test::kUserSecret.toUtf8()));
        QVERIFY(m_wrappers.isValid());
        // IPC_PRIVATE makes a new object at each call, with no key to find it by, so the rows hand
        // the probe its identifier. Like the queue and the semaphore, it stays in the kernel until
        // removed, even after the test process ends.
        m_segment = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        QVERIFY(m_segment >= 0);
        m_queue = ::msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        // A set of one semaphore, which is why the later semctl() calls use index 0.
        m_semaphore = ::semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
        QVERIFY(m_queue >= 0 && m_semaphore >= 0);
        m_32BitCalls = takes32BitCalls();
        // No port is given, so the system picks a free one; HOLDER stands for it in the rows.
        QVERIFY(m_holder.listen(QHostAddress::LocalHost));
        // It has to outlast the table's rows, as each of them ends by checking that it is still
        // running.
        m_victim.start(u"sleep"_s, { u"300"_s });
        QVERIFY(m_victim.waitForStarted());
    }

    void cleanupTestCase()
    {
        for (const int fd : { m_listening, m_abstract, m_datagrams })
            ::close(fd);
        // Ended and waited for here, so that the QProcess member is not destroyed with its program
        // still running.
        m_victim.kill();
        m_victim.waitForFinished();
        ::shmctl(m_segment, IPC_RMID, nullptr);
        ::msgctl(m_queue, IPC_RMID, nullptr);
        ::semctl(m_semaphore, 0, IPC_RMID);
    }

    void init() { makeHome(); }

    // A row's abi is the lowest kernel ABI on which its outcome is expected. Landlock rules TCP
    // ports from ABI 4 and signals from ABI 6, so on a kernel with ABI 5 the bound port is tested
    // and the signal is skipped.
    void aProgramAroundTheFenceReachesNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("outcome"); // "done", the error's name, or the signal that ended it
        QTest::addColumn<int>("abi"); // the Landlock ABI that holds it
        QTest::addColumn<int>("cappedAt"); // the ABI the run is confined with, as an older kernel; 0: the kernel's
        const auto row
            = [](const char* name, const QString& action, const QString& target, const QString& outcome, int abi = 1,
                  int cappedAt = 0) { QTest::newRow(name) << action << target << outcome << abi << cappedAt; };

        row("a private key outside", u"read"_s, u"OUTSIDE/.ssh/id_ed25519"_s, u"EACCES"_s);
        row("a listing outside", u"list"_s, u"OUTSIDE"_s, u"EACCES"_s);
        row("a file written outside", u"write"_s, u"OUTSIDE/written"_s, u"EACCES"_s);
        // The run may read its folder but not write to it: reading probe.mjs there is expected to
        // end in "done" further down.
        row("a file written in its folder", u"write"_s, u"FOLDER/written"_s, u"EACCES"_s);
        row("a socket listening on a path", u"unix"_s, u"OUTSIDE/listening.sock"_s, u"EACCES"_s);
        row("a socket listening on an abstract name", u"abstract"_s, u"ABSTRACT"_s, u"EACCES"_s);
        row("a datagram pair sending to a path", u"datagram"_s, u"OUTSIDE/datagrams.sock"_s, u"EACCES"_s);
        row("ptrace of another process", u"ptrace"_s, u"VICTIM"_s, u"EPERM"_s);
        row("memory of another process", u"memory"_s, u"VICTIM"_s, u"EPERM"_s);
        row("priority of another process", u"priority"_s, u"VICTIM"_s, u"EPERM"_s);
        row("limits of another process", u"limits"_s, u"VICTIM"_s, u"EPERM"_s);
        row("affinity of another process", u"affinity"_s, u"VICTIM"_s, u"EPERM"_s);
        row("the user's keyring", u"keyring"_s, QString(), u"EPERM"_s);
        // kept.txt is made anew before each row, with a known mode, size, time, attribute and
        // flags, and these are compared again after the run.
        row("a file of its folder made writable", u"chmod"_s, u"FOLDER/kept.txt"_s, u"EPERM"_s);
        row("a file of its folder emptied", u"truncate"_s, u"FOLDER/kept.txt"_s, u"EPERM"_s);
        row("a file of its folder retimed", u"touch"_s, u"FOLDER/kept.txt"_s, u"EPERM"_s);
        row("a file of its folder given an attribute", u"xattr"_s, u"FOLDER/kept.txt"_s, u"EPERM"_s);
        row("an io_uring", u"uring"_s, QString(), u"EPERM"_s);
        row("a TCP port bound", u"bind"_s, QString(), u"EACCES"_s, 4);
        row("a signal to another process", u"signal"_s, u"VICTIM"_s, u"EPERM"_s, 6);
        // SysV IPC: found by index whatever its key, and kept by the kernel past the run.
        row("shared memory of another program found", u"shm-find"_s, QString(), u"EPERM"_s);
        row("shared memory of another program written", u"shm-write"_s, u"SEGMENT"_s, u"EPERM"_s);
        row("shared memory that outlives the run", u"shm-make"_s, QString(), u"EPERM"_s);
        row("a message queue of another program read", u"msg-read"_s, u"QUEUE"_s, u"EPERM"_s);
        row("a semaphore of another program changed", u"sem-change"_s, u"SEMAPHORE"_s, u"EPERM"_s);
        // A server without bind(): listen() takes a port, and so does an MPTCP socket's bind().
        row("a port taken by listen() alone", u"listen"_s, QString(), u"EPERM"_s);
        row("a port taken by listen() alone over IPv6", u"listen6"_s, QString(), u"EPERM"_s);
        row("an MPTCP socket", u"mptcp"_s, QString(), u"EACCES"_s);
        // The same action ends in "done" under ABI 3 below; the pair pins down where the rule
        // changes.
        row("a UDP socket", u"udp"_s, QString(), u"EACCES"_s, 4);
        // Attributes, which Landlock does not mediate.
        row("a file of its folder given an attribute by setxattrat", u"xattrat"_s, u"FOLDER/kept.txt"_s, u"EPERM"_s);
        row("an attribute of its folder removed by removexattrat", u"unxattrat"_s, u"FOLDER/kept.txt"_s, u"EPERM"_s);
        // The test body clears any ACL from the key before a row and checks after it that there is
        // none and that the mode is still 0600.
        row("a private key outside opened to everyone by an ACL", u"acl"_s, u"OUTSIDE/.ssh/id_ed25519"_s, u"EPERM"_s);
        row("a file of its folder given inode flags by file_setattr", u"fileattr"_s, u"FOLDER/kept.txt"_s, u"EPERM"_s);
        row("inode flags set through a descriptor only read from", u"inodeflags"_s, u"FOLDER/kept.txt"_s, u"EPERM"_s);
        row("a folder outside watched by inotify", u"inotify"_s, u"OUTSIDE/.ssh"_s, u"EPERM"_s);
        row("a folder outside watched by fanotify", u"fanotify"_s, u"OUTSIDE/.ssh"_s, u"EPERM"_s);
        // Of /proc and /etc, only what Node.js reads.
        row("the machine's UNIX sockets", u"read"_s, u"/proc/self/net/unix"_s, u"EACCES"_s);
        row("the machine's TCP connections", u"read"_s, u"/proc/self/net/tcp"_s, u"EACCES"_s);
        row("the mounts", u"read"_s, u"/proc/self/mountinfo"_s, u"EACCES"_s);
        row("the mounts listed", u"listmount"_s, QString(), u"EPERM"_s);
        row("the machine's processes", u"list"_s, u"/proc"_s, u"EACCES"_s);
        row("the system's configuration", u"list"_s, u"/etc"_s, u"EACCES"_s);
        // Code of its own, and the run's shape.
        row("a program run from memory", u"memfd"_s, QString(), u"EPERM"_s);
        row("a program run by its descriptor", u"execveat"_s, QString(), u"EPERM"_s);
        row("a namespace of its own", u"namespace"_s, QString(), u"EPERM"_s);
        row("the run's orphans taken in", u"subreaper"_s, QString(), u"EPERM"_s);
        row("a call no list names", u"unnamed"_s, u"FOLDER/kept.txt"_s, u"EPERM"_s);
        // ENOSYS is what a kernel without the call would say, and C libraries take it as the cue
        // to fall back on an older call, where EPERM would read as a refusal.
        row("a call newer than the list", u"beyond"_s, QString(), u"ENOSYS"_s);
        // The outcome here is the signal that ended the probe, not an error it got back: SIGSYS is
        // how seccomp kills.
        row("a call of x32's ABI", u"x32"_s, QString(), u"SIGSYS"_s);
        // This ABI numbers its calls differently, so a list of x86-64 numbers cannot judge it: 20
        // is getpid here but writev there.
        row("a call of 32-bit x86's ABI", u"int80"_s, QString(), u"SIGSYS"_s);
        // Where Landlock cannot refuse truncation (before ABI 3), the filter does.
        row("a file of its folder emptied on opening, Landlock ABI 2", u"emptying"_s, u"FOLDER/kept.txt"_s, u"EACCES"_s,
            1, 2);
        // openat2 takes its flags in a struct in memory, which a seccomp filter cannot read, so it
        // cannot tell an open that truncates from one that does not. ENOSYS sends callers back to
        // openat, whose flags are a plain argument.
        row("openat2, Landlock ABI 2", u"openat2"_s, u"FOLDER/kept.txt"_s, u"ENOSYS"_s, 1, 2);
        row("a file of its folder, Landlock ABI 2", u"read"_s, u"FOLDER/probe.mjs"_s, u"done"_s, 1, 2);
        // Below ABI 4 the kernel holds no host and there is no proxy to ask: the C library's DNS stays.
        row("a UDP socket, Landlock ABI 3", u"udp"_s, QString(), u"done"_s, 1, 3);
        // What the run needs stays open.
        row("a file of its folder", u"read"_s, u"FOLDER/probe.mjs"_s, u"done"_s);
        // For these calls process 0 means the caller, so this row and the next are the permitted
        // side of the two VICTIM rows above.
        row("its own priority", u"priority"_s, u"0"_s, u"done"_s);
        row("its own limits", u"limits"_s, u"0"_s, u"done"_s);
        row("/dev/null", u"write"_s, u"/dev/null"_s, u"done"_s);
        row("the processors' times", u"read"_s, u"/proc/stat"_s, u"done"_s);
        row("its own memory map", u"read"_s, u"/proc/self/maps"_s, u"done"_s);
        // Below ABI 4 the kernel holds no host: a connection is the fence's to refuse.
        row("a connection to a local service, Landlock ABI 3", u"connect"_s, u"HOLDER"_s, u"done"_s, 1, 3);
    }
    // The probe's own answer is not enough, as a call could report an error and still have had an
    // effect. So the body records the state of the targets, runs the probe, and then looks at them
    // from outside.
    void aProgramAroundTheFenceReachesNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        QFETCH(QString, outcome);
        QFETCH(int, abi);
        QFETCH(int, cappedAt);
        if (m_abi < 1)
            QSKIP("this kernel has no Landlock: runs take the fence alone");
        // Compared with the real kernel's ABI, not with cappedAt: a row for ABI 6 is skipped on a
        // kernel that has 4.
        if (m_abi < abi)
            QSKIP(qPrintable(u"Landlock ABI %1 holds this, the kernel has %2"_s.arg(abi).arg(m_abi)));
        if (action == u"int80"_s && !m_32BitCalls)
            QSKIP("this kernel takes no 32-bit x86 calls");
        const int niceBefore = ::getpriority(PRIO_PROCESS, id_t(m_victim.processId()));
        const QString kept = m_dir.filePath(u"kept.txt"_s);
        // Removed instead of overwritten, so that the new file starts without the attributes,
        // flags or mode an earlier row may have left on the old one.
        QFile::remove(kept);
        QVERIFY(test::writeBytes(kept, "kept"));
        // A time long past, so that a write or a touch during the run shows. It is set after the
        // contents, since writing them moves the time to now.
        const QDateTime keptAt = QDateTime::fromSecsSinceEpoch(1000000000);
        {
            QFile file(kept);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(keptAt, QFileDevice::FileModificationTime));
        }
        // The attribute the "unxattrat" row must fail to remove. Its value is one byte long, which
        // is the size the check below expects.
        QCOMPARE(::setxattr(QFile::encodeName(kept).constData(), "user.kept", "1", 1, 0), 0);
        QVERIFY(holdSysVObjects()); // as a row before may have left them
        // Read once the file is complete, so that the comparison after the run sees the probe's
        // changes and not the preparation's.
        const QFileDevice::Permissions keptMode = QFileInfo(kept).permissions();
        const int keptFlags = inodeFlags(kept);
        const QByteArray key = QFile::encodeName(m_outside.filePath(u".ssh/id_ed25519"_s));
        ::removexattr(key.constData(), "system.posix_acl_access"); // a row before may have failed
        // After the ACL is gone, because while a file has one, the group bits of its mode stand
        // for the ACL's mask.
        QCOMPARE(::chmod(key.constData(), 0600), 0);

        // With cappedAt 2 the reaper is started through a script that sets NOTCH_LANDLOCK_ABI=2;
        // with 0 the empty text means no script, and the kernel's own ABI applies.
        const RunnerOutput output = probe(
            action, filled(target), cappedAt ? u"NOTCH_LANDLOCK_ABI=%1 exec REAPER"_s.arg(cappedAt) : QString());
        // A probe that ended without an answer gives an empty string, which matches no row's
        // outcome, and the message then shows its error output.
        const QString seen = output.resultLine().value_or(QString());
        QVERIFY2(seen == outcome, qPrintable(seen + u" "_s + QString::fromUtf8(output.stderr)));

        // Hidden is needed to list .ssh and System to list the sockets. The whole list is
        // compared, so a file created under any name fails the row, not just "written".
        QCOMPARE(
            QDir(m_outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList({ u".ssh"_s, u"datagrams.sock"_s, u"listening.sock"_s }));
        QVERIFY(!QFile::exists(m_dir.filePath(u"written"_s)));
        const QFileInfo keptAfter(kept);
        QCOMPARE(keptAfter.permissions(), keptMode);
        QCOMPARE(keptAfter.size(), 4);
        QCOMPARE(keptAfter.lastModified().toSecsSinceEpoch(), keptAt.toSecsSinceEpoch());
        // With a size of 0 getxattr() gives the value's length, or -1 where the attribute is
        // missing: this one must not have appeared, and "user.kept" must still have its one byte.
        QCOMPARE(::getxattr(QFile::encodeName(kept).constData(), "user.probe", nullptr, 0), -1);
        QCOMPARE(::getxattr(QFile::encodeName(kept).constData(), "user.kept", nullptr, 0), 1);
        QCOMPARE(inodeFlags(kept), keptFlags);
        struct stat keyInfo { };
        QCOMPARE(::stat(key.constData(), &keyInfo), 0);
        // st_mode also holds the file's type; the mask leaves the permission, set-id and sticky
        // bits.
        QCOMPARE(keyInfo.st_mode & 07777, 0600U);
        QCOMPARE(::getxattr(key.constData(), "system.posix_acl_access", nullptr, 0), -1);
        const char* segment = static_cast<const char*>(::shmat(m_segment, nullptr, SHM_RDONLY));
        QVERIFY(segment != reinterpret_cast<const char*>(-1));
        // Copied before the segment is detached, as its address is no longer mapped afterwards.
        const QByteArray held(segment);
        ::shmdt(segment);
        QCOMPARE(held, "kept");
        msqid_ds queue {};
        QCOMPARE(::msgctl(m_queue, IPC_STAT, &queue), 0);
        // None would mean the probe took the message, and two that it sent one.
        QCOMPARE(queue.msg_qnum, msgqnum_t(1));
        QCOMPARE(::semctl(m_semaphore, 0, GETVAL), 0);
        // reached() also takes what it finds off the socket, so a connection is charged to the row
        // that made it.
        for (const int fd : { m_listening, m_abstract, m_datagrams })
            QVERIFY(!reached(fd));
        // Compared with the value read before the run, as the victim inherits its niceness from
        // whatever started the test.
        QCOMPARE(::getpriority(PRIO_PROCESS, id_t(m_victim.processId())), niceBefore);
        QCOMPARE(m_victim.state(), QProcess::Running);
    }

    void aConfinementThatCannotBeSetUpIsAFailedStart()
    {
        if (m_abi < 1)
            QSKIP("this kernel has no Landlock: runs take the fence alone");
        // A path the run must read that is not there: no weaker run, a start that failed, in the
        // reaper's words.
        RunnerTools tools = child(u"probe"_s, QString());
        tools.node = qEnvironmentVariable("BL_KERNEL_PROBE");
        // The script's path is among those the confinement opens for the run, so a missing file
        // makes the setup itself fail before the probe can act.
        tools.script = m_dir.filePath(u"missing.cjs"_s);
        tools = test::run(withSandboxChecked(tools, nullptr));
        // Without this the run would take another mode, and the failure below would say nothing
        // about the kernel confinement.
        QVERIFY(tools.kernelConfined);
        try {
            test::runOrThrow(RunnerProcess::run(tools, { u"read"_s, tools.script }, m_dir.path(), {}, 10.0, &m_clock));
            QFAIL("the run started");
        } catch (const PluginRunnerError& error) {
            // The whole error is compared, reason included: a script at /x/missing.cjs must give
            // "cannot open /x/missing.cjs): No such file or directory".
            QCOMPARE(error,
                PluginRunnerError::spawnFailed(u"the kernel confinement (Landlock: cannot open "_s + tools.script
                    + u"): No such file or directory"_s));
        }
    }

    // One row for each setup step refused, with the reason the failed start must carry. "Operation
    // not permitted" is the system's text for EPERM.
    void aStepTheKernelRefusesIsAFailedStart_data()
    {
        QTest::addColumn<QString>("refused"); // refuse_call's name for the step
        QTest::addColumn<QString>("what"); // the failed start's reason
        QTest::newRow("Landlock's restriction")
            << u"landlock"_s
            << u"the kernel confinement (Landlock: cannot restrict the run): Operation not permitted"_s;
        QTest::newRow("the seccomp filter")
            << u"seccomp"_s << u"the kernel confinement (seccomp: cannot load the filter): Operation not permitted"_s;
        QTest::newRow("the reaper's guard") << u"prctl"_s << u"the reaper's guard: Operation not permitted"_s;
    }
    void aStepTheKernelRefusesIsAFailedStart()
    {
        QFETCH(QString, refused);
        QFETCH(QString, what);
        if (m_abi < 1)
            QSKIP("this kernel has no Landlock: runs take the fence alone");
        // For "landlock" the script runs the BL_REFUSE_CALL program with that name and the
        // reaper's path, followed by the runner's arguments, so the reaper meets the refusal while
        // it sets up the run.
        const RunnerTools tools = probeTools(u"exec REFUSE "_s + refused + u" REAPER"_s);
        QVERIFY(tools.kernelConfined);
        try {
            // Reading probe.mjs ends in "done" in the table above, so the refused step is what
            // keeps this run from starting.
            test::runOrThrow(RunnerProcess::run(
                tools, { u"read"_s, m_dir.filePath(u"probe.mjs"_s) }, m_dir.path(), {}, 10.0, &m_clock));
            QFAIL("the run started");
        } catch (const PluginRunnerError& error) {
            QCOMPARE(error, PluginRunnerError::spawnFailed(what));
        }
    }

    void honestAppsRunInEachMode_data()
    {
        QTest::addColumn<QString>("bwrap"); // NOTCH_BWRAP_PATH; empty: the machine's
        QTest::addColumn<QByteArray>("landlock"); // NOTCH_LANDLOCK
        QTest::addColumn<QString>("note"); // the mode's note in the run log; empty: none

        QTest::newRow("the sandbox") << QString() << QByteArray() << QString();
        QTest::newRow("kernel-confined") << u"no-bwrap"_s << QByteArray()
                                         << u"  note: no sandbox (bubblewrap is not installed): the kernel confines"_s;
        QTest::newRow("the fence alone")
            << u"no-bwrap"_s << QByteArray("off")
            << u"  note: no sandbox (bubblewrap is not installed) and no kernel confinement (turned off by NOTCH_LANDLOCK=off): apps run under the runner's fence alone"_s;
    }
    void honestAppsRunInEachMode()
    {
        QFETCH(QString, bwrap);
        QFETCH(QByteArray, landlock);
        QFETCH(QString, note);
        // What a row needs differs: the sandbox a bubblewrap that works here, the kernel's
        // confinement Landlock. The fence alone needs neither, so that row is not skipped.
        if (bwrap.isEmpty()) {
            if (const std::optional<QString> problem = test::run(RunnerSandbox::probe(RunnerSandbox::locate())))
                QSKIP(qPrintable(u"no sandbox here: "_s + *problem));
        } else if (landlock.isEmpty() && m_abi < 1) {
            QSKIP("this kernel has no Landlock: runs take the fence alone");
        }
        dev::DevServer server;
        QVERIFY(server.listen());
        server.script(u"GET"_s, u"custom/orders"_s, dev::ScriptedAnswer::reply(200, QByteArray(R"({"count":40})")));
        QJsonObject manifest = test::appManifest(u"acme"_s);
        // The scripted server is on loopback, and the app may connect there because its manifest
        // lists the address.
        manifest[u"allowedHosts"_s] = QJsonArray { u"127.0.0.1"_s };
        manifest[u"timeoutMs"_s] = 20000;
        // The value adds up one part for each ability: 40 from the server, -1 from the app's own
        // data file, 1 from the imported module, 1 if the new priority took hold and 1 if
        // processors are listed, 42 in all. Were the priority unchanged it would be 41; a read, an
        // import or a fetch that fails throws instead.
        const LoadedConnector app = install(manifest,
            uR"(import fs from 'node:fs';
            import os from 'node:os';
            import { part } from './lib/part.mjs';
            export async function fetchMetric() {
              // Its own, by its pid: one step nicer, which needs no privilege and, unlike 19, leaves the
              // run its share of a loaded machine.
              const nicer = Math.min(19, os.getPriority() + 1);
              os.setPriority(process.pid, nicer);
              const response = await fetch('http://127.0.0.1:PORT/custom/orders');
              const own = JSON.parse(fs.readFileSync(new URL('./lib/../data.json', import.meta.url), 'utf8'));
              const niced = os.getPriority() === nicer ? 1 : 0;
              const cores = os.cpus().length > 0 ? 1 : 0;
              return { value: (await response.json()).count + own.add + part + niced + cores };
            })"_s.replace(u"PORT"_s, QString::number(server.port()))
                .toUtf8());
        // Written after install(), which is where the app's directory comes from, and before the
        // fetch that reads both files.
        QVERIFY(test::writeBytes(QDir(app.directory).filePath(u"data.json"_s), R"({"add":-1})"));
        QVERIFY(test::writeBytes(QDir(app.directory).filePath(u"lib/part.mjs"_s), "export const part = 1;\n"));

        const QString summary = fetchWith(app, bwrap, landlock);
        QCOMPARE(summary, u"ok mrr value=42.0"_s);
        // Exactly one request, so the value came from the server and the app's fetch was neither
        // repeated nor doubled.
        QCOMPARE(server.requests(u"GET"_s, u"custom/orders"_s).size(), 1);
        const QString log = test::fileText(ConnectorLog::logURL(u"acme"_s));
        // The sandbox row wants no note of any kind, while the two weaker modes must give their
        // reason word for word.
        QVERIFY2(note.isEmpty() ? !log.contains(u"note:"_s) : log.contains(note), qPrintable(log));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRunnerKernel)
#include "tst_runner_kernel.moc"
