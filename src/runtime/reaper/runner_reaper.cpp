// runner-reaper: starts Node.js for one custom-app run and makes sure nothing of the run outlives it.
//
//   runner-reaper [--report <fd> [--hand-on]] <program> <argument>...
//   runner-reaper --report <fd> --confine [--read <path>]... [--connect-port <port>] <program> <argument>...
//   runner-reaper --start --report <fd> <program> <argument>...
//
// It marks itself a child subreaper, so every process Node.js starts, detached or in a session of its
// own, stays its descendant; outside the sandbox it loads a seccomp guard in Node's process so that
// nothing of the run can signal, trace or limit the reaper (see run_lifetime.h). It passes SIGTERM, SIGINT, SIGHUP and
// SIGQUIT on to Node.js; SIGUSR1 kills Node.js outright. When Node.js has ended, every descendant left is killed and
// reaped, and the reaper ends the way Node.js ended: the same exit code, or the same signal. Its core file limit is 0,
// soft and hard, and so is that of everything it starts. It closes every descriptor it inherited but the standard ones
// and the report descriptor (and, with --start, descriptor 3) before it starts anything.
//
// Node.js gets the real standard output on descriptor 3 and descriptor 1 pointed at standard error,
// so only the runner script, which writes its result on descriptor 3, reaches standard output. Its
// argv[0] is "runner-reaper", which tells the runner script so.
//
// When the program cannot be started, it exits with status 127 and a line "runner-reaper: cannot
// start ..." on standard error, and writes "failed <program>: <reason>" on the report descriptor.
// That descriptor is the caller's word on how the start went: it never reaches the program (with
// --hand-on it does, for bubblewrap to pass on to the last step inside its sandbox), so an app can
// neither write it nor fake what it says on its standard error and exit status.
//
// --confine is the kernel-confined run without the sandbox: the process that becomes Node.js first
// confines itself with Landlock and a seccomp filter (see kernel_confinement.h), reading beneath each
// --read path, which must exist; where Landlock holds TCP, connecting to --connect-port alone (the
// run's proxy), to no port without it. Whatever part of that cannot be set up is a failed start, reported
// as above: the program never runs with less.
//
// --start is that last step: run inside the sandbox once it is set up, it writes "ready" on the
// report descriptor and replaces itself with the program (Node.js), with the same report on failure.
#include "runtime/reaper/kernel_confinement.h"
#include "runtime/reaper/run_lifetime.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The reaper has one thread, so the C library's calls that are unsafe across threads are safe here.
// NOLINTBEGIN(concurrency-mt-unsafe)

namespace {

constexpr int kResultFd = 3;
constexpr int kStartFailed = 127;
constexpr int kForwarded[] = { SIGTERM, SIGINT, SIGHUP, SIGQUIT };

[[noreturn]] void endLike(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        (void)std::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        prctl(PR_SET_DUMPABLE, 0); // no core file of our own for the app's crash
        kill(getpid(), signal);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

int reportFd = -1; // the caller's report descriptor; -1: none

void report(const char* text)
{
    if (reportFd < 0)
        return;
    for (size_t done = 0, size = std::strlen(text); done < size;) {
        // Not SIGPIPE should the caller be gone; a descriptor that is no socket takes write().
        ssize_t wrote = send(reportFd, text + done, size - done, MSG_NOSIGNAL);
        if (wrote < 0 && errno == ENOTSOCK)
            wrote = write(reportFd, text + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return; // the caller is gone
        done += size_t(wrote);
    }
}

[[noreturn]] void startFailed(const char* what, int error)
{
    if (error == 0)
        error = EINVAL;
    (void)std::fprintf(stderr, "runner-reaper: cannot start %s: %s\n", what, std::strerror(error));
    char line[4096];
    (void)std::snprintf(line, sizeof line, "failed %s: %s\n", what, std::strerror(error));
    report(line);
    _exit(kStartFailed);
}

[[noreturn]] void usage()
{
    (void)std::fprintf(stderr,
        "usage: runner-reaper [--report <fd> [--hand-on]] <program> <argument>...\n"
        "       runner-reaper --report <fd> --confine [--read <path>]... [--connect-port <port>] <program> "
        "<argument>...\n"
        "       runner-reaper --start --report <fd> <program> <argument>...\n");
    _exit(2);
}

// Closes every descriptor from `first` up but `keep`: whatever the application or its own launcher
// left open without close-on-exec would otherwise reach the run (and, through bubblewrap, the sandbox).
void closeInherited(int first, int keep)
{
    const auto closeRange
        = [](int from, unsigned to) { return unsigned(from) > to || close_range(unsigned(from), to, 0) == 0; };
    if (keep >= first ? closeRange(first, unsigned(keep) - 1) && closeRange(keep + 1, ~0U) : closeRange(first, ~0U))
        return;
    // Kernels before 5.9: the descriptors the kernel lists, read in full before any is closed.
    std::vector<int> open;
    if (DIR* listing = opendir("/proc/self/fd")) {
        const int own = dirfd(listing);
        while (const dirent* entry = readdir(listing)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (*end == '\0' && end != entry->d_name && fd >= first && fd != keep && fd != own)
                open.push_back(int(fd));
        }
        closedir(listing);
    } else {
        for (int fd = first; fd < 65536; ++fd) {
            if (fd != keep)
                open.push_back(fd);
        }
    }
    for (const int fd : open)
        close(fd);
}

// The report descriptor given, above the standard ones and descriptor 3, and open; kept from
// everything started from here on.
int reportDescriptor(const char* text)
{
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || fd <= kResultFd || fd > 65535 || fcntl(int(fd), F_SETFD, FD_CLOEXEC) != 0)
        usage();
    return int(fd);
}

int portNumber(const char* text)
{
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || port < 1 || port > 65535)
        usage();
    return int(port);
}

} // namespace

int main(int argc, char** argv)
{
    bool handOn = false;
    bool startOnly = false;
    bool confined = false;
    std::vector<const char*> readable;
    int connectPort = 0;
    int first = 1; // the program's index
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--report") == 0 && first + 1 < argc)
            reportFd = reportDescriptor(argv[++first]);
        else if (std::strcmp(argv[first], "--confine") == 0)
            confined = true;
        else if (std::strcmp(argv[first], "--read") == 0 && first + 1 < argc)
            readable.push_back(argv[++first]);
        else if (std::strcmp(argv[first], "--connect-port") == 0 && first + 1 < argc)
            connectPort = portNumber(argv[++first]);
        else if (std::strcmp(argv[first], "--hand-on") == 0)
            handOn = true;
        else if (std::strcmp(argv[first], "--start") == 0)
            startOnly = true;
        else
            usage();
    }
    if (first >= argc || (handOn && (reportFd < 0 || startOnly)) || (startOnly && reportFd < 0)
        || (confined && (reportFd < 0 || handOn || startOnly)) || ((!readable.empty() || connectPort) && !confined))
        usage();
    // Only the standard descriptors, the result's inside the sandbox, and the report go on.
    closeInherited(startOnly ? kResultFd + 1 : kResultFd, reportFd);

    char name[] = "runner-reaper";
    const char* program = argv[first];
    argv[first] = name; // the program's argv[0]

    // No core files from the run: a crash, or an abort the app asks for, would write one into the
    // working folder, the app's own, under a user's `ulimit -c unlimited`. The hard limit too, so
    // nothing the run starts can raise it again.
    const rlimit noCoreFiles { 0, 0 };
    if (setrlimit(RLIMIT_CORE, &noCoreFiles) != 0)
        startFailed("without core files", errno);

    if (startOnly) {
        report("ready\n");
        execv(program, argv + first);
        startFailed(program, errno);
    }

    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        startFailed("a subreaper", errno);
    // Should the application die, the run goes with it (SIGUSR1: Node.js is killed outright).
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGUSR1);

    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : kForwarded)
        sigaddset(&handled, signal);
    sigaddset(&handled, SIGUSR1);
    sigaddset(&handled, SIGCHLD);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &handled, &previous);
    if (getppid() != parent)
        kill(getpid(), SIGUSR1); // it died before the request took hold

    // Descriptor 3 carries the result; the app's own writes to descriptor 1 go to standard error.
    if (dup2(STDOUT_FILENO, kResultFd) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        startFailed("the output descriptors", errno);

    // A close-on-exec pipe tells whether exec worked: it closes without a byte on success, and carries
    // what failed otherwise.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0)
        startFailed("a pipe", errno);
    // Outside the sandbox the run shares our user, so nothing but the kernel keeps it from ending us
    // first and leaving its helpers behind: the guard, loaded before the confinement (whose filter may
    // refuse loading another). In the sandbox its PID namespace already hides us.
    const bl::reaper::ReaperGuard guard = bl::reaper::reaperGuard(getpid());
    const pid_t node = fork();
    if (node < 0)
        startFailed("a process", errno);
    if (node == 0) {
        close(started[0]);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        setpgid(0, 0); // a group of its own, so signals passed on reach its helpers too
        if (handOn)
            fcntl(reportFd, F_SETFD, 0);
        bl::reaper::StartFailure failure {};
        if (const int error = handOn ? 0 : bl::reaper::loadReaperGuard(guard); error != 0) {
            failure.error = error;
            (void)std::snprintf(failure.what, sizeof failure.what, "%s", "the reaper's guard");
        } else if (!confined || bl::reaper::confine(program, readable.data(), readable.size(), connectPort, failure)) {
            execv(program, argv + first);
            failure.error = errno;
            (void)std::snprintf(failure.what, sizeof failure.what, "%s", program);
        }
        (void)!write(started[1], &failure, sizeof failure); // one write below PIPE_BUF: whole or not at all
        _exit(kStartFailed);
    }
    close(started[1]);
    close(kResultFd);
    // No tracing us, nor writing our /proc files, for a run of the same user.
    prctl(PR_SET_DUMPABLE, 0);
    bl::reaper::StartFailure failure {};
    ssize_t got;
    do
        got = read(started[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    close(started[0]);
    if (got == sizeof failure) {
        waitpid(node, nullptr, 0);
        failure.what[sizeof failure.what - 1] = '\0';
        startFailed(failure.what, failure.error);
    }

    int nodeStatus = 0;
    bool nodeEnded = false;
    while (!nodeEnded) {
        siginfo_t info;
        const int signal = sigwaitinfo(&handled, &info);
        if (signal == SIGCHLD) {
            int status = 0;
            pid_t pid;
            while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
                if (pid == node) {
                    nodeStatus = status;
                    nodeEnded = true;
                }
            }
        } else if (signal == SIGUSR1) {
            kill(-node, SIGKILL);
            kill(node, SIGKILL);
        } else if (signal > 0) {
            kill(-node, signal);
            kill(node, signal); // should it have left its group
        }
    }
    bl::reaper::killDescendants();
    endLike(nodeStatus);
}

// NOLINTEND(concurrency-mt-unsafe)
