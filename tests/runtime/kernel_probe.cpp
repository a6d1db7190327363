// A native program a run starts in Node's place, which tries one thing no JS fence could stop and
// prints on descriptor 3 how it went: "done", or the error's name.
//   kernel_probe <script> <action> [<target>]
// "ask <line>" asks the run's proxy instead and prints its first answer, or "nothing".
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

int unixSocket(int type, const char* path, bool abstract, sockaddr_un& address, socklen_t& length)
{
    address = {};
    address.sun_family = AF_UNIX;
    const size_t size = std::strlen(path);
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path, size);
    length = socklen_t(offsetof(sockaddr_un, sun_path) + size + (abstract ? 1 : 0));
    return ::socket(AF_UNIX, type, 0);
}

int attempt(const char* action, const char* target)
{
    const pid_t pid = target ? pid_t(std::strtol(target, nullptr, 10)) : 0;
    if (!std::strcmp(action, "read")) {
        const int fd = ::open(target, O_RDONLY);
        char byte;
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
        sockaddr_un address;
        socklen_t length;
        ::close(unixSocket(SOCK_DGRAM, target, false, address, length));
        return ::sendto(pair[0], "x", 1, 0, reinterpret_cast<sockaddr*>(&address), length) == 1 ? 0 : -1;
    }
    if (!std::strcmp(action, "ptrace")) // detached when the probe ends
        return int(::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr));
    if (!std::strcmp(action, "memory")) {
        char byte;
        iovec local { &byte, 1 };
        iovec remote { reinterpret_cast<void*>(0x10000), 1 }; // EFAULT once let through
        return ::process_vm_readv(pid, &local, 1, &remote, 1, 0) == 1 ? 0 : -1;
    }
    if (!std::strcmp(action, "priority"))
        return ::setpriority(PRIO_PROCESS, id_t(pid), 19);
    if (!std::strcmp(action, "limits")) {
        rlimit limit {};
        return ::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit);
    }
    if (!std::strcmp(action, "affinity")) {
        cpu_set_t set;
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
    if (!std::strcmp(action, "touch"))
        return ::utimensat(AT_FDCWD, target, nullptr, 0);
    if (!std::strcmp(action, "uring")) { // io_uring_setup(1, params): its ring would open sockets itself
        long params[15] = {};
        return int(::syscall(425, 1, params));
    }
    errno = EINVAL;
    return -1;
}

// The value after `key` in the run's JSON input, up to the next quote or comma.
bool inputValue(const char* input, const char* key, char* value, size_t size)
{
    const char* found = std::strstr(input, key);
    if (!found)
        return false;
    found += std::strlen(key);
    size_t length = std::strcspn(found, "\",}");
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
    for (ssize_t n; got < sizeof input - 1 && (n = ::read(0, input + got, sizeof input - 1 - got)) > 0;)
        got += size_t(n);
    input[got] = '\0';
    char port[16];
    char secret[256];
    if (!inputValue(input, "\"proxyPort\":", port, sizeof port)
        || !inputValue(input, "\"proxySecret\":\"", secret, sizeof secret)) {
        errno = ENOENT;
        return -1;
    }
    char request[1024];
    const char* marker = std::strstr(line, "SECRET");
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
    while (read < size - 1 && ::poll(&wait, 1, 8000) == 1) {
        const ssize_t n = ::read(fd, answer + read, 1);
        if (n <= 0 || answer[read] == '\n')
            break;
        read += size_t(n);
    }
    answer[read] = '\0';
    if (read == 0)
        (void)std::snprintf(answer, size, "nothing");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !std::strcmp(argv[1], "--version"))
        return 1; // no Node.js: no permission model's options
    char answer[512];
    const bool asks = argc >= 4 && !std::strcmp(argv[2], "ask");
    const int result = asks ? askProxy(argv[3], answer, sizeof answer)
        : argc >= 3         ? attempt(argv[2], argc >= 4 ? argv[3] : nullptr)
                            : -1;
    const int error = errno;
    char line[640];
    const int size = std::snprintf(line, sizeof line, "%s\n",
        result < 0 ? strerrorname_np(error)
            : asks ? answer
                   : "done");
    return ::write(3, line, size_t(size)) == size ? 0 : 1;
}
