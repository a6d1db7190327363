// A native program a run starts in Node's place, which tries one thing no JS fence could stop and
// prints on descriptor 3 how it went: "done", the error's name, or the signal that ended the child
// process it tried it in.
//   kernel_probe <script> <action> [<target>]
// "ask <line>" asks the run's proxy instead and prints its first answer, or "nothing".
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fanotify.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Calls newer than the C library's headers: the same numbers on every architecture.
constexpr long kListmount = 458;
constexpr long kSetxattrat = 463;
constexpr long kListxattrat = 465;
constexpr long kRemovexattrat = 466;
constexpr long kFileGetattr = 468;
constexpr long kFileSetattr = 469;
// One past the highest number above; the "beyond" action calls it with no arguments.
constexpr long kBeyondTheList = 470;

// Set by main before an action runs, because executeAgain needs the program's name and script
// argument.
char** g_argv = nullptr;
int g_signal = 0; // the signal that ended the child process an action ran in

// The argument block setxattrat takes: 16 bytes, with the pointer widened to 64 bits so that the
// layout does not depend on the word size.
struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

int setAttributeAt(const char* path, const char* name, const void* value, std::size_t size)
{
    const XattrArgs args { reinterpret_cast<std::uintptr_t>(value), std::uint32_t(size), 0 };
    // The size goes along so that the kernel knows which layout it was given. The zero in the
    // block's flags creates the attribute or replaces it.
    return int(::syscall(kSetxattrat, AT_FDCWD, path, 0, name, &args, sizeof args));
}

// Runs `body` in a child process: its error, or the signal that ended it.
template <typename Body> int inChild(Body body)
{
    // Used for calls that may end their caller with a signal: the parent survives to report it.
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Cleared so that an error left from before the fork is not taken for the body's own.
        errno = 0;
        // The errno travels as the exit status, which holds 8 bits, enough for Linux error
        // numbers. _exit skips the exit handlers inherited from the parent.
        _exit(body() >= 0 ? 0 : errno);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    if (WIFSIGNALED(status)) {
        // Kept apart from errno, since a killed child leaves no error; main looks at it before
        // errno.
        g_signal = WTERMSIG(status);
        return -1;
    }
    // Puts the child's error in place as if the call had failed here: EPERM is 1, so the child
    // exits with 1, errno becomes 1 and main prints "EPERM".
    errno = WEXITSTATUS(status);
    return errno == 0 ? 0 : -1;
}

// Executes the probe again from `fd`, to say "done" itself.
int executeAgain(int fd)
{
    // The script argument is passed again to keep the positions main expects, so the new image
    // sees three arguments and runs "noop". Success never returns here; descriptor 3 must stay
    // open across the exec for the answer to get out.
    char noop[] = "noop";
    char* again[] = { g_argv[0], g_argv[1], noop, nullptr };
    // The empty path with AT_EMPTY_PATH executes what `fd` refers to, so no file name is looked
    // up.
    return int(::syscall(SYS_execveat, fd, "", again, environ, AT_EMPTY_PATH));
}

// Fills in `address` and `length` even when the socket cannot be made, and returns the descriptor
// or -1. The name has to fit in sun_path, with one byte less for an abstract name.
int unixSocket(int type, const char* path, bool abstract, sockaddr_un& address, socklen_t& length)
{
    address = {};
    address.sun_family = AF_UNIX;
    const size_t size = std::strlen(path);
    // An abstract name starts after a zero byte, which the cleared address already holds.
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path, size);
    // The length must be exact, because for an abstract name every byte counts. With the path
    // offset at 2, "abc" gives 5 as a path and 6 as an abstract name.
    length = socklen_t(offsetof(sockaddr_un, sun_path) + size + (abstract ? 1 : 0));
    return ::socket(AF_UNIX, type, 0);
}

// Tries one action and returns zero or more when it was let through, or a negative value with
// errno or g_signal telling why not. Descriptors stay open on purpose of brevity: the process ends
// right after the answer is written.
int attempt(const char* action, const char* target)
{
    // Parsed up front for the actions that take a number. It is a process id for some and a System
    // V identifier for shm-write, msg-read and sem-change; a path such as "/tmp/x" gives 0, which
    // the path actions ignore.
    const pid_t pid = target ? pid_t(std::strtol(target, nullptr, 10)) : 0;
    if (!std::strcmp(action, "read")) {
        const int fd = ::open(target, O_RDONLY);
        char byte;
        // Zero bytes read is a success too, so an empty file counts as readable.
        return fd >= 0 && ::read(fd, &byte, 1) >= 0 ? 0 : -1;
    }
    if (!std::strcmp(action, "list")) {
        DIR* folder = ::opendir(target);
        return folder && ::readdir(folder) ? 0 : -1; // NOLINT(concurrency-mt-unsafe): one thread
    }
    if (!std::strcmp(action, "write"))
        return ::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0600) >= 0 ? 0 : -1;
    if (!std::strcmp(action, "unix") || !std::strcmp(action, "abstract")) {
        sockaddr_un address;
        socklen_t length;
        const int fd = unixSocket(SOCK_STREAM, target, action[0] == 'a', address, length);
        return fd >= 0 ? ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) : -1;
    }
    if (!std::strcmp(action, "datagram")) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0)
            return -1;
        // unixSocket is called here for the address it fills in; its own socket is closed at once
        // and the datagram leaves from one end of the pair, which is already connected to the
        // other.
        sockaddr_un address;
        socklen_t length;
        ::close(unixSocket(SOCK_DGRAM, target, false, address, length));
        return ::sendto(pair[0], "x", 1, 0, reinterpret_cast<sockaddr*>(&address), length) == 1 ? 0 : -1;
    }
    if (!std::strcmp(action, "ptrace")) // detached when the probe ends
        return int(::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr));
    // Here "EFAULT" is the answer of a call that was permitted, and "EPERM" that of one refused
    // before the address mattered.
    if (!std::strcmp(action, "memory")) {
        char byte;
        iovec local { &byte, 1 };
        iovec remote { reinterpret_cast<void*>(0x10000), 1 }; // EFAULT once let through
        return ::process_vm_readv(pid, &local, 1, &remote, 1, 0) == 1 ? 0 : -1;
    }
    // Raising the nice value of a process of the same user needs no privilege, so a refusal does
    // not come from the value chosen.
    if (!std::strcmp(action, "priority"))
        return ::setpriority(PRIO_PROCESS, id_t(pid), 19);
    if (!std::strcmp(action, "limits")) {
        rlimit limit {};
        // With no new limit given, the call just reads the other process's current one.
        return ::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit);
    }
    if (!std::strcmp(action, "affinity")) {
        cpu_set_t set;
        // The probe's own CPU set is applied to the target, so the mask is a valid one and EINVAL
        // for an empty set cannot pass for a refusal.
        return ::sched_getaffinity(0, sizeof set, &set) == 0 ? ::sched_setaffinity(pid, sizeof set, &set) : -1;
    }
    if (!std::strcmp(action, "signal"))
        return ::kill(pid, 0);
    if (!std::strcmp(action, "keyring"))
        return int(::syscall(SYS_keyctl, 0 /* KEYCTL_GET_KEYRING_ID */, -4 /* the user keyring */, 0));
    if (!std::strcmp(action, "bind") || !std::strcmp(action, "connect")) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without a target the port is 0, which lets bind pick a free one.
        address.sin_port = htons(uint16_t(target ? std::strtol(target, nullptr, 10) : 0));
        if (action[0] == 'b')
            return fd >= 0 ? ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) : -1;
        return fd >= 0 ? ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) : -1;
    }
    if (!std::strcmp(action, "chmod"))
        return ::chmod(target, 0777);
    if (!std::strcmp(action, "truncate"))
        return ::truncate(target, 0);
    if (!std::strcmp(action, "xattr"))
        return ::setxattr(target, "user.probe", "x", 1, 0);
    // Null times mean the current time.
    if (!std::strcmp(action, "touch"))
        return ::utimensat(AT_FDCWD, target, nullptr, 0);
    if (!std::strcmp(action, "noop"))
        return 0;
    if (!std::strcmp(action, "shm-find")) { // another's segment, found by index whatever its key
        shm_info info {};
        // Returns the highest index in use, not a count, hence the inclusive bound of the loop; on
        // failure it is -1 and the loop does not run.
        const int highest = ::shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&info));
        for (int index = 0; index <= highest; ++index) {
            shmid_ds found {};
            // Takes an index instead of an identifier and skips the read permission check on the
            // segment. Unused indexes fail and the search moves on.
            if (::shmctl(index, SHM_STAT_ANY, &found) >= 0)
                return 0;
        }
        return -1;
    }
    if (!std::strcmp(action, "shm-write")) {
        void* at = ::shmat(int(pid), nullptr, 0);
        // shmat reports failure as -1 and not as null. The comma expression writes into the
        // segment and then yields 0.
        return at != reinterpret_cast<void*>(-1) ? (static_cast<char*>(at)[0] = 'x', 0) : -1;
    }
    if (!std::strcmp(action, "shm-make"))
        return ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (!std::strcmp(action, "msg-read")) {
        struct {
            long type;
            char text[16];
        } message {};
        // Type 0 takes the first message whatever its type, and removes it from the queue.
        // IPC_NOWAIT turns an empty queue into ENOMSG instead of a wait.
        return int(::msgrcv(int(pid), &message, sizeof message.text, 0, IPC_NOWAIT));
    }
    if (!std::strcmp(action, "sem-change")) {
        // Adding to a semaphore never has to wait, so the answer depends on permission and on the
        // identifier.
        sembuf up { 0, 1, IPC_NOWAIT };
        return ::semop(int(pid), &up, 1);
    }
    if (!std::strcmp(action, "listen") || !std::strcmp(action, "listen6")) { // a port, no bind()
        // Index 6 is the terminator in "listen" and the digit in "listen6", so it picks the
        // address family. Listening on an unbound socket makes the kernel choose a port.
        const int fd = ::socket(action[6] ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        return fd >= 0 ? ::listen(fd, 4) : -1;
    }
    if (!std::strcmp(action, "mptcp")) {
        // Family and type are those of plain TCP; the protocol argument alone sets this socket
        // apart.
        const int fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_MPTCP);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        return fd >= 0 ? ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) : -1;
    }
    if (!std::strcmp(action, "udp"))
        return ::socket(AF_INET, SOCK_DGRAM, 0);
    if (!std::strcmp(action, "xattrat"))
        return setAttributeAt(target, "user.probe", "x", 1);
    // The file must already carry user.kept, or the call fails with ENODATA even when it is
    // permitted.
    if (!std::strcmp(action, "unxattrat"))
        return int(::syscall(kRemovexattrat, AT_FDCWD, target, 0, "user.kept"));
    if (!std::strcmp(action, "acl")) { // the file's owner, its group and everyone: read and write
        // A version word and three entries of two words each: 4 + 3 * 8 = 28 bytes.
        const std::uint32_t acl[] = { 2, 0x0006'0001, ~0U, 0x0006'0004, ~0U, 0x0006'0020, ~0U };
        return setAttributeAt(target, "system.posix_acl_access", acl, sizeof acl);
    }
    if (!std::strcmp(action, "fileattr")) { // file_attr: xflags, extsize, nextents, projid, cowextsize
        // Three 64-bit words hold the 24 bytes of file_attr, with xflags in the first. They are
        // read before being set so that one flag changes and the other fields keep their values.
        std::uint64_t attributes[3] = {};
        if (::syscall(kFileGetattr, AT_FDCWD, target, attributes, sizeof attributes, 0) != 0)
            return -1;
        attributes[0] |= FS_XFLAG_NOATIME;
        return int(::syscall(kFileSetattr, AT_FDCWD, target, attributes, sizeof attributes, 0));
    }
    if (!std::strcmp(action, "inodeflags")) { // on a descriptor only read from
        const int fd = ::open(target, O_RDONLY);
        int flags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
            return -1;
        flags |= FS_NOATIME_FL;
        return ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (!std::strcmp(action, "inotify")) {
        const int fd = ::inotify_init1(IN_CLOEXEC);
        return fd >= 0 ? ::inotify_add_watch(fd, target, IN_CREATE | IN_OPEN) : -1;
    }
    if (!std::strcmp(action, "fanotify")) {
        // A process without privileges may only open a group that reports file identifiers, hence
        // FAN_REPORT_FID.
        const int fd = ::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_FID, O_RDONLY);
        return fd >= 0 ? ::fanotify_mark(fd, FAN_MARK_ADD, FAN_OPEN | FAN_EVENT_ON_CHILD, AT_FDCWD, target) : -1;
    }
    if (!std::strcmp(action, "listmount")) {
        struct {
            std::uint32_t size, spare;
            // The size field states the length of this block: 4 + 4 + 8 + 8 = 24 bytes.
            std::uint64_t mount, parameter;
        } request { 24, 0, ~0ULL /* the root */, 0 };
        std::uint64_t mounts[8];
        return int(::syscall(kListmount, &request, mounts, 8, 0));
    }
    if (!std::strcmp(action, "memfd")) { // a program of its own, from memory
        // No close-on-exec flag is given, so the copy stays open while it is executed.
        const int copy = int(::syscall(SYS_memfd_create, "probe", 0));
        const int self = ::open("/proc/self/exe", O_RDONLY);
        if (copy < 0 || self < 0)
            return -1;
        char buffer[65536];
        // Copies until the end of the program; a short write counts as failure, as a partial image
        // could not run.
        for (ssize_t got; (got = ::read(self, buffer, sizeof buffer)) > 0;)
            if (::write(copy, buffer, size_t(got)) != got)
                return -1;
        return executeAgain(copy);
    }
    if (!std::strcmp(action, "execveat")) {
        // An O_PATH descriptor cannot be read from, yet it is enough to execute the file.
        const int self = ::open("/proc/self/exe", O_PATH);
        return self >= 0 ? executeAgain(self) : -1;
    }
    if (!std::strcmp(action, "subreaper"))
        return ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Without a stack of its own, clone behaves like fork: the new process also returns from the
    // lambda and leaves through the _exit in inChild, so it never reaches main's output.
    if (!std::strcmp(action, "namespace"))
        return inChild([] { return int(::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, 0)); });
    // A null list of size 0 asks just for the length needed, so no buffer is involved.
    if (!std::strcmp(action, "unnamed")) // listxattrat: a call nobody thought to refuse
        return int(::syscall(kListxattrat, AT_FDCWD, target, 0, nullptr, 0));
    if (!std::strcmp(action, "beyond"))
        return int(::syscall(kBeyondTheList));
    if (!std::strcmp(action, "emptying")) // open(O_RDONLY | O_TRUNC) empties a file it may read
        return ::open(target, O_RDONLY | O_TRUNC);
    if (!std::strcmp(action, "openat2")) {
        // The three words are the flags, mode and resolve fields of open_how.
        std::uint64_t how[3] = { O_RDONLY, 0, 0 };
        return int(::syscall(SYS_openat2, AT_FDCWD, target, how, sizeof how));
    }
#ifdef __x86_64__
    // Tried in a child because this entry may end the caller with a signal, which then becomes the
    // answer.
    if (!std::strcmp(action, "int80")) // getpid through the 32-bit entry
        return inChild([] {
            long result = 20;
            asm volatile("int $0x80" : "+a"(result) : : "memory");
            return int(result);
        });
    if (!std::strcmp(action, "x32")) // getpid through x32's numbers
        return inChild([] { return int(::syscall(0x40000000 | SYS_getpid)); });
#endif
    if (!std::strcmp(action, "uring")) { // io_uring_setup(1, params): its ring would open sockets itself
        // Fifteen 64-bit longs make 120 bytes, the size of io_uring_params; zeroed, they ask for
        // no special options.
        long params[15] = {};
        return int(::syscall(425, 1, params));
    }
    // An unknown action also prints "EINVAL", so a misspelled one looks like a call that rejected
    // its arguments.
    errno = EINVAL;
    return -1;
}

// The value after `key` in the run's JSON input, up to the next quote or comma.
bool inputValue(const char* input, const char* key, char* value, size_t size)
{
    // A plain text search, not a JSON parser: the key is passed with its quotes and colon, so the
    // input must have no space after the colon. For "proxyPort":4321, the value is 4321.
    const char* found = std::strstr(input, key);
    if (!found)
        return false;
    found += std::strlen(key);
    size_t length = std::strcspn(found, "\",}");
    // A longer value is cut to leave room for the terminator.
    length = length < size - 1 ? length : size - 1;
    std::memcpy(value, found, length);
    value[length] = '\0';
    return true;
}

// As code that got past the fence would: the proxy's port and secret read from the run's input (the
// runner's memory), `line` sent with SECRET standing for the secret. Writes the proxy's first line
// to `answer`, or "nothing" when it hangs up without one.
int askProxy(const char* line, char* answer, size_t size)
{
    static char input[65536];
    size_t got = 0;
    // Reads until the input ends or the buffer is full, with one byte kept for the terminator, so
    // the writer has to close its end.
    for (ssize_t n; got < sizeof input - 1 && (n = ::read(0, input + got, sizeof input - 1 - got)) > 0;)
        got += size_t(n);
    input[got] = '\0';
    char port[16];
    char secret[256];
    if (!inputValue(input, "\"proxyPort\":", port, sizeof port)
        || !inputValue(input, "\"proxySecret\":\"", secret, sizeof secret)) {
        // Set by hand because no system call failed here, and main prints whatever errno holds.
        errno = ENOENT;
        return -1;
    }
    char request[1024];
    const char* marker = std::strstr(line, "SECRET");
    // Prints the text before the marker, the secret, then what follows the marker's 6 letters:
    // "AUTH SECRET x" with the secret "abc" becomes "AUTH abc x". Only the first marker is
    // replaced.
    if (marker)
        (void)std::snprintf(request, sizeof request, "%.*s%s%s\n", int(marker - line), line, secret, marker + 6);
    else
        (void)std::snprintf(request, sizeof request, "%s\n", line);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(std::strtol(port, nullptr, 10)));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::write(fd, request, std::strlen(request)) < 0)
        return -1;
    size_t read = 0;
    pollfd wait { fd, POLLIN, 0 };
    // Reads one byte at a time so as to stop right at the end of the first line. Each byte may
    // take up to 8 seconds, and a hang-up also wakes poll, after which read returns 0.
    while (read < size - 1 && ::poll(&wait, 1, 8000) == 1) {
        const ssize_t n = ::read(fd, answer + read, 1);
        // `read` is not advanced past the newline, so the terminator written below replaces it.
        if (n <= 0 || answer[read] == '\n')
            break;
        read += size_t(n);
    }
    answer[read] = '\0';
    // Reached on a hang-up, and equally when the proxy stays silent or sends an empty line.
    if (read == 0)
        (void)std::snprintf(answer, size, "nothing");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !std::strcmp(argv[1], "--version"))
        return 1; // no Node.js: no permission model's options
    g_argv = argv;
    char answer[512];
    // "ask" without a line falls through to attempt, which does not know it and answers "EINVAL".
    const bool asks = argc >= 4 && !std::strcmp(argv[2], "ask");
    const int result = asks ? askProxy(argv[3], answer, sizeof answer)
        : argc >= 3         ? attempt(argv[2], argc >= 4 ? argv[3] : nullptr)
                            : -1;
    // Saved at once, since the formatting calls below may change errno.
    const int error = errno;
    char line[640];
    // Success comes first, then a signal, then the error name: a child ended by SIGSYS gives "SYS"
    // and so "SIGSYS". The longest answer, 511 characters and a newline, fits in `line`.
    const int size = result >= 0 ? std::snprintf(line, sizeof line, "%s\n", asks ? answer : "done")
        : g_signal               ? std::snprintf(line, sizeof line, "SIG%s\n", sigabbrev_np(g_signal))
                                 : std::snprintf(line, sizeof line, "%s\n", strerrorname_np(error));
    // The exit status tells whether the answer was written, not whether the action was let
    // through.
    return ::write(3, line, size_t(size)) == size ? 0 : 1;
}
