#include "runtime/reaper/run_lifetime.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The reaper has one thread, so the C library's calls that are unsafe across threads are safe here.
// NOLINTBEGIN(concurrency-mt-unsafe)

namespace bl::reaper {

namespace {

    pid_t parsePid(const char* text)
    {
        char* end = nullptr;
        const long pid = std::strtol(text, &end, 10);
        return end != text && *end == '\0' && pid > 0 ? pid_t(pid) : 0;
    }

    // Appends the children of every thread of `pid` as the kernel lists them; false where it keeps no
    // such list (or `pid` is gone).
    bool appendChildren(pid_t pid, std::vector<pid_t>& found)
    {
        char path[64];
        (void)std::snprintf(path, sizeof path, "/proc/%ld/task", long(pid));
        DIR* tasks = opendir(path);
        if (!tasks)
            return false;
        bool listed = false;
        while (const dirent* entry = readdir(tasks)) {
            const pid_t task = parsePid(entry->d_name);
            if (task == 0)
                continue;
            (void)std::snprintf(path, sizeof path, "/proc/%ld/task/%ld/children", long(pid), long(task));
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            listed = true;
            // "pid pid ... ": read whole, as a number may straddle two reads.
            std::vector<char> text;
            char chunk[4096];
            ssize_t got;
            while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
                if (got > 0)
                    text.insert(text.end(), chunk, chunk + got);
            }
            close(fd);
            text.push_back('\0');
            for (char* at = text.data(); *at != '\0';) {
                char* end = nullptr;
                const long child = std::strtol(at, &end, 10);
                if (end == at)
                    break;
                if (child > 0)
                    found.push_back(pid_t(child));
                at = end;
            }
        }
        closedir(tasks);
        return listed;
    }

    // Every process's parent, from a scan of /proc: for kernels without the children lists.
    std::unordered_multimap<pid_t, pid_t> childrenByParent()
    {
        std::unordered_multimap<pid_t, pid_t> tree;
        DIR* proc = opendir("/proc");
        if (!proc)
            return tree;
        while (const dirent* entry = readdir(proc)) {
            const pid_t pid = parsePid(entry->d_name);
            if (pid == 0)
                continue;
            char path[64];
            (void)std::snprintf(path, sizeof path, "/proc/%ld/stat", long(pid));
            FILE* file = std::fopen(path, "re");
            if (!file)
                continue;
            char line[1024];
            const bool read = std::fgets(line, sizeof line, file) != nullptr;
            (void)std::fclose(file);
            // "pid (name) state ppid ...": the name may hold anything, so parse after its last ')'.
            const char* close = read ? std::strrchr(line, ')') : nullptr;
            char state = 0;
            long parent = 0;
            if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2) // NOLINT(cert-err34-c)
                tree.emplace(pid_t(parent), pid);
        }
        closedir(proc);
        return tree;
    }

    void reapAll()
    {
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(-1, &status, WNOHANG);
            if (ended <= 0 && !(ended < 0 && errno == EINTR))
                return;
        }
    }

    // Kills the whole tree below us once, top-down. A process is killed only after its children are
    // listed: a killed parent cannot reap them, so their pids stay theirs until we reap them.
    void killTreeOnce(bool kernelLists)
    {
        std::vector<pid_t> queue;
        if (kernelLists && appendChildren(getpid(), queue)) {
            for (std::size_t next = 0; next < queue.size(); ++next) {
                appendChildren(queue[next], queue);
                kill(queue[next], SIGKILL);
            }
            return;
        }
        const std::unordered_multimap<pid_t, pid_t> tree = childrenByParent();
        queue.push_back(getpid());
        for (std::size_t next = 0; next < queue.size(); ++next) {
            const auto [first, last] = tree.equal_range(queue[next]);
            for (auto child = first; child != last; ++child) {
                queue.push_back(child->second);
                kill(child->second, SIGKILL);
            }
        }
    }

} // namespace

void killDescendants()
{
    char own[64];
    (void)std::snprintf(own, sizeof own, "/proc/self/task/%ld/children", long(getpid()));
    const bool kernelLists = access(own, R_OK) == 0;
    for (;;) {
        reapAll();
        killTreeOnce(kernelLists);
        // Block for one death (each child of ours was just killed), then reap the rest next round.
        int status = 0;
        pid_t ended;
        do
            ended = waitpid(-1, &status, 0);
        while (ended < 0 && errno == EINTR);
        if (ended < 0)
            return; // ECHILD: nobody left
    }
}

namespace {

#if defined(__x86_64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
    constexpr std::uint32_t kX32Bit = 0x40000000;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_RISCV64;
#else
#error "the reaper's guard needs this architecture's audit number"
#endif

    // The same on every architecture (they came after the numbers were unified).
    constexpr std::uint32_t kPidfdSendSignal = 424;
    constexpr std::uint32_t kPidfdOpen = 434;

    constexpr std::uint32_t kSetOwner = 8; // F_SETOWN
    constexpr std::uint32_t kSetOwnerEx = 15; // F_SETOWN_EX, whose owner sits behind a pointer
    constexpr std::uint32_t kIoctlSetOwner = 0x8901; // FIOSETOWN, likewise
    constexpr std::uint32_t kIoctlSetGroup = 0x8902; // SIOCSPGRP, likewise
    constexpr int kNone = -1;

    // A call (with `selector` in argument `selectorAt`, where given) refused when argument `pidAt`
    // names the reaper, its group or every process; refused outright without `pidAt`. An owner set on
    // a descriptor gets SIGIO or SIGURG from it, so setting the reaper as one is signalling it.
    struct Rule {
        std::uint32_t call;
        int pidAt;
        int selectorAt = kNone;
        std::uint32_t selector = 0;
    };
    constexpr Rule kNative[] = {
        { __NR_kill, 0 },
        { __NR_tkill, 0 },
        { __NR_tgkill, 0 },
        { __NR_rt_sigqueueinfo, 0 },
        { __NR_rt_tgsigqueueinfo, 0 },
        { __NR_ptrace, 1 },
        { __NR_process_vm_writev, 0 },
        { __NR_prlimit64, 0 },
        { kPidfdOpen, 0 },
        { __NR_fcntl, 2, 1, kSetOwner },
        { __NR_fcntl, kNone, 1, kSetOwnerEx },
        { __NR_ioctl, kNone, 1, kIoctlSetOwner },
        { __NR_ioctl, kNone, 1, kIoctlSetGroup },
    };
#ifdef __x86_64__
    // 32-bit x86 through int 0x80, which any 64-bit program may use.
    constexpr Rule kI386[] = {
        { 37, 0 }, // kill
        { 238, 0 }, // tkill
        { 270, 0 }, // tgkill
        { 178, 0 }, // rt_sigqueueinfo
        { 335, 0 }, // rt_tgsigqueueinfo
        { 26, 1 }, // ptrace
        { 348, 0 }, // process_vm_writev
        { 340, 0 }, // prlimit64
        { kPidfdOpen, 0 },
        { 55, 2, 1, kSetOwner }, // fcntl
        { 55, kNone, 1, kSetOwnerEx },
        { 221, 2, 1, kSetOwner }, // fcntl64
        { 221, kNone, 1, kSetOwnerEx },
        { 54, kNone, 1, kIoctlSetOwner }, // ioctl
        { 54, kNone, 1, kIoctlSetGroup },
    };
#endif

    constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
    constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    constexpr std::uint32_t kAbsent = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

    // The low 32 bits of an argument: the kernel takes a pid_t (or a command) from them, whatever the
    // high ones hold.
    constexpr std::uint32_t argumentLow(int index)
    {
        const auto offset = std::uint32_t(offsetof(seccomp_data, args) + std::size_t(index) * sizeof(std::uint64_t));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return offset;
#else
        return offset + sizeof(std::uint32_t);
#endif
    }

    // The instructions of a rule's block, which loads what it compares, so blocks stand alone.
    constexpr std::size_t blockLength(const Rule& rule)
    {
        return 2 + (rule.selectorAt != kNone ? 2 : 0) + (rule.pidAt != kNone ? 6 : 1);
    }
    template <std::size_t N> constexpr std::size_t rulesLength(const Rule (&rules)[N])
    {
        std::size_t length = 3; // pidfd_send_signal's block and the final allow
        for (const Rule& rule : rules)
            length += blockLength(rule);
        return length;
    }

    struct Builder {
        ReaperGuard& guard;

        void add(sock_filter instruction) { guard.program[guard.length++] = instruction; }
        void statement(std::uint16_t code, std::uint32_t k) { add(BPF_STMT(code, k)); }
        void jump(std::uint32_t equal, std::size_t yes, std::size_t no)
        {
            add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, equal, std::uint8_t(yes), std::uint8_t(no)));
        }
        void load(std::uint32_t offset) { statement(BPF_LD | BPF_W | BPF_ABS, offset); }

        template <std::size_t N> void rules(const Rule (&rules)[N], std::uint32_t reaper)
        {
            for (const Rule& rule : rules) {
                std::size_t rest = blockLength(rule) - 2;
                load(offsetof(seccomp_data, nr));
                jump(rule.call, 0, rest);
                if (rule.selectorAt != kNone) {
                    rest -= 2;
                    load(argumentLow(rule.selectorAt));
                    jump(rule.selector, 0, rest);
                }
                if (rule.pidAt != kNone) {
                    load(argumentLow(rule.pidAt));
                    jump(reaper, 3, 0);
                    jump(std::uint32_t(-std::int32_t(reaper)), 2, 0); // its group
                    jump(std::uint32_t(-1), 1, 0); // every process
                    statement(BPF_RET | BPF_K, kAllow);
                }
                statement(BPF_RET | BPF_K, kRefuse);
            }
            load(offsetof(seccomp_data, nr));
            jump(kPidfdSendSignal, 0, 1);
            statement(BPF_RET | BPF_K, kAbsent);
            statement(BPF_RET | BPF_K, kAllow);
        }
    };

} // namespace

ReaperGuard reaperGuard(pid_t reaper)
{
    ReaperGuard guard;
    Builder build { guard };
    const auto pid = std::uint32_t(reaper);
    build.load(offsetof(seccomp_data, arch));
#ifdef __x86_64__
    constexpr std::size_t nativeLength = 3 + rulesLength(kNative);
    static_assert(nativeLength <= 255 && 2 + nativeLength + 2 + rulesLength(kI386) <= ReaperGuard::capacity);
    build.jump(kArchitecture, 0, nativeLength);
    build.load(offsetof(seccomp_data, nr));
    build.add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 1));
    build.statement(BPF_RET | BPF_K, kRefuse); // x32: nothing of the run needs it
    build.rules(kNative, pid);
    build.jump(AUDIT_ARCH_I386, 1, 0);
    build.statement(BPF_RET | BPF_K, kRefuse);
    build.rules(kI386, pid);
#else
    static_assert(2 + 1 + rulesLength(kNative) <= ReaperGuard::capacity);
    build.jump(kArchitecture, 1, 0);
    build.statement(BPF_RET | BPF_K, kRefuse); // a compat ABI: nothing of the run needs one
    build.rules(kNative, pid);
#endif
    return guard;
}

int loadReaperGuard(const ReaperGuard& guard)
{
    sock_fprog program { guard.length, const_cast<sock_filter*>(guard.program) };
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return errno;
    return 0;
}

} // namespace bl::reaper

// NOLINTEND(concurrency-mt-unsafe)
