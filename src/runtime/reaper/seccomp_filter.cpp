#include "runtime/reaper/seccomp_filter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace bl::reaper {

namespace {

#if defined(__x86_64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
    constexpr std::uint32_t kX32Bit = 0x40000000; // x32's calls carry the same architecture
#elif defined(__aarch64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#define BL_NO_SECCOMP_FILTER
#endif

#ifndef BL_NO_SECCOMP_FILTER
    // The newest call this list was written against (file_setattr, Linux 6.17). Calls since 424 share
    // their numbers across architectures; older headers lack the newest.
    constexpr std::uint32_t kNewestKnown = 469;
    constexpr int kMapShadowStack = 453;
    constexpr int kMseal = 462;
    constexpr std::uint32_t kIoprioWhoProcess = 1;

    constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
    constexpr std::uint32_t refuse(int error) { return SECCOMP_RET_ERRNO | (std::uint32_t(error) & SECCOMP_RET_DATA); }

    // clang-format off
    // The calls allowed whatever their arguments, by what needs them.
    // Memory: the loader, malloc, V8's heap and code space (pkeys guard WASM code), thread stacks.
    constexpr int kMemory[] = { __NR_brk, __NR_mmap, __NR_munmap, __NR_mremap, __NR_mprotect, __NR_madvise, __NR_msync,
        __NR_mincore, __NR_membarrier, __NR_pkey_alloc, __NR_pkey_free, __NR_pkey_mprotect, kMapShadowStack, kMseal };
    // Threads, their locks and their end: libuv's pool, V8's workers, the C library's set-up.
    constexpr int kThreads[] = {
        __NR_futex, __NR_set_robust_list, __NR_get_robust_list, __NR_set_tid_address, __NR_rseq, __NR_gettid,
        __NR_sched_yield, __NR_sched_getaffinity, __NR_sched_getparam, __NR_sched_getscheduler,
        __NR_sched_get_priority_max, __NR_sched_get_priority_min, __NR_getcpu, __NR_exit, __NR_exit_group,
        __NR_restart_syscall,
#ifdef __x86_64__
        __NR_arch_prctl,
#endif
    };
    // Child processes of the system's programs (Landlock decides what may be executed) and signals
    // (Landlock keeps them within the run from ABI 6).
    constexpr int kProcesses[] = {
        __NR_execve, __NR_wait4, __NR_waitid, __NR_kill, __NR_tgkill, __NR_tkill, __NR_rt_sigaction,
        __NR_rt_sigprocmask, __NR_rt_sigreturn, __NR_rt_sigpending, __NR_rt_sigsuspend, __NR_rt_sigtimedwait,
        __NR_sigaltstack, __NR_setpgid, __NR_getpgid, __NR_setsid, __NR_getsid,
#ifdef __x86_64__
        __NR_fork, __NR_vfork, __NR_getpgrp, __NR_alarm, __NR_pause,
#endif
    };
    // Time and timers: libuv's loop, V8's clocks.
    constexpr int kTime[] = {
        __NR_clock_gettime, __NR_clock_getres, __NR_clock_nanosleep, __NR_nanosleep, __NR_gettimeofday, __NR_times,
        __NR_getitimer, __NR_setitimer,
#ifdef __x86_64__
        __NR_time,
#endif
    };
    // Descriptors and the event loop: what an open descriptor allows was settled when it was opened.
    constexpr int kDescriptors[] = {
        __NR_read, __NR_write, __NR_readv, __NR_writev, __NR_pread64, __NR_pwrite64, __NR_preadv, __NR_pwritev,
        __NR_preadv2, __NR_pwritev2, __NR_close, __NR_close_range, __NR_dup, __NR_dup3, __NR_pipe2, __NR_fcntl,
        __NR_lseek, __NR_flock, __NR_fsync, __NR_fdatasync, __NR_ftruncate, __NR_fallocate, __NR_fadvise64,
        __NR_readahead, __NR_sendfile, __NR_copy_file_range, __NR_splice, __NR_tee, __NR_epoll_create1,
        __NR_epoll_ctl, __NR_epoll_pwait, __NR_epoll_pwait2, __NR_ppoll, __NR_pselect6, __NR_eventfd2, __NR_getrandom,
#ifdef __x86_64__
        __NR_dup2, __NR_pipe, __NR_epoll_create, __NR_epoll_wait, __NR_poll, __NR_select, __NR_eventfd,
#endif
    };
    // Paths: Landlock decides each (reading, writing, making, removing, executing); looking one up,
    // which it does not mediate, tells no more than the error would.
    constexpr int kPaths[] = {
        __NR_newfstatat, __NR_fstat, __NR_statx, __NR_statfs, __NR_fstatfs, __NR_faccessat, __NR_faccessat2,
        __NR_readlinkat, __NR_getdents64, __NR_getcwd, __NR_chdir, __NR_fchdir, __NR_umask, __NR_mkdirat,
        __NR_unlinkat, __NR_renameat, __NR_renameat2, __NR_linkat, __NR_symlinkat, __NR_mknodat,
#ifdef __x86_64__
        __NR_stat, __NR_lstat, __NR_access, __NR_readlink, __NR_getdents, __NR_mkdir, __NR_rmdir, __NR_unlink,
        __NR_rename, __NR_link, __NR_symlink, __NR_mknod,
#endif
    };
    // A socket's use, once socket() allowed it (connecting: the fence, and Landlock by port from ABI 4;
    // binding: Landlock from ABI 4). No listen() and no accept(): no server.
    constexpr int kSockets[]
        = { __NR_connect, __NR_bind, __NR_getsockname, __NR_getpeername, __NR_setsockopt, __NR_getsockopt, __NR_sendto,
              __NR_recvfrom, __NR_sendmsg, __NR_recvmsg, __NR_sendmmsg, __NR_recvmmsg, __NR_shutdown };
    // Who and where it is: ids, capabilities read, the machine's name, load, memory and limits.
    constexpr int kIdentity[] = { __NR_getpid, __NR_getppid, __NR_getuid, __NR_geteuid, __NR_getgid, __NR_getegid,
        __NR_getgroups, __NR_getresuid, __NR_getresgid, __NR_capget, __NR_uname, __NR_sysinfo, __NR_getrusage,
        __NR_getrlimit, __NR_setrlimit, __NR_getpriority, __NR_ioprio_get };
    // clang-format on

    // Room for the whole filter: each call or argument test takes an instruction or two.
    constexpr std::size_t kCapacity = 512;
    constexpr std::uint32_t kNumber = offsetof(seccomp_data, nr);

    // The low 32 bits of an argument: what the kernel reads of an int, a pid, an ioctl's request or
    // clone's flags, whatever the caller left in the upper half of the register.
    constexpr std::uint32_t argument(int index)
    {
        const auto at = std::uint32_t(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * std::size_t(index));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return at;
#else
        return at + sizeof(std::uint32_t);
#endif
    }

    // One test of an argument: (argument & mask) is one of `values`, or, with no values, has none of
    // `clear`'s bits.
    struct Test {
        int index;
        std::initializer_list<std::uint32_t> values;
        std::uint32_t mask = ~0U;
        std::uint32_t clear = 0;
    };
    // A way to be allowed: every test holds.
    using Way = std::initializer_list<Test>;

    // Built on the stack between fork and exec: no allocation.
    struct Program {
        sock_filter code[kCapacity];
        std::size_t size = 0;
        bool full = false;

        std::size_t add(sock_filter instruction)
        {
            if (size == kCapacity) {
                full = true;
                return size - 1;
            }
            code[size] = instruction;
            return size++;
        }
        void load(std::uint32_t offset) { add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
        void answer(std::uint32_t action) { add(BPF_STMT(BPF_RET | BPF_K, action)); }
        std::size_t jumpIfEqual(std::uint32_t value, std::uint8_t ifEqual, std::uint8_t otherwise)
        {
            return add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, ifEqual, otherwise));
        }
        // A conditional jump's offset is 8 bits: a block longer than that is a fault of this list.
        void landOtherwise(std::size_t jump)
        {
            const std::size_t distance = size - jump - 1;
            full = full || distance > 255;
            code[jump].jf = std::uint8_t(distance);
        }

        // The calls of `calls`, allowed.
        void allow(std::initializer_list<int> calls) { allow(calls.begin(), calls.size()); }
        void allow(const int* calls, std::size_t count)
        {
            full = full || count > 255;
            for (std::size_t i = 0; i < count; ++i)
                jumpIfEqual(std::uint32_t(calls[i]), std::uint8_t(count - i), 0);
            add(BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0));
            answer(kAllow);
        }
        template <std::size_t count> void allow(const int (&calls)[count]) { allow(calls, count); }

        // `call` answered `action` whatever its arguments.
        void answerFor(int call, std::uint32_t action)
        {
            jumpIfEqual(std::uint32_t(call), 0, 1);
            answer(action);
        }

        // `call` allowed in one of `ways`, refused with `refusal` otherwise.
        void check(int call, std::initializer_list<Way> ways, std::uint32_t refusal)
        {
            const std::size_t skip = jumpIfEqual(std::uint32_t(call), 0, 0);
            for (const Way& way : ways) {
                std::size_t failed[8];
                std::size_t failures = 0;
                for (const Test& test : way) {
                    load(argument(test.index));
                    if (test.mask != ~0U)
                        add(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, test.mask));
                    if (test.values.size() == 0) {
                        add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, test.clear, 0, 1));
                    } else {
                        std::uint8_t left = std::uint8_t(test.values.size());
                        for (const std::uint32_t value : test.values)
                            jumpIfEqual(value, left--, 0);
                    }
                    if (failures < std::size(failed))
                        failed[failures++] = add(BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0));
                    else
                        full = true;
                }
                answer(kAllow);
                for (std::size_t i = 0; i < failures; ++i)
                    code[failed[i]].k = std::uint32_t(size - failed[i] - 1);
            }
            answer(refusal);
            landOtherwise(skip);
        }
    };

    void build(Program& program, int landlockAbi)
    {
        program.load(offsetof(seccomp_data, arch));
        program.jumpIfEqual(kArchitecture, 1, 0);
        program.answer(SECCOMP_RET_KILL_PROCESS);
        program.load(kNumber);
#ifdef __x86_64__
        program.add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 1));
        program.answer(SECCOMP_RET_KILL_PROCESS);
#endif
        // What this list cannot know: as on an older kernel, so Node.js and libuv fall back.
        program.add(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, kNewestKnown, 0, 1));
        program.answer(refuse(ENOSYS));

        // socket(family, type, protocol): TCP over IPv4 and IPv6 (no MPTCP: it binds a port of its
        // own), netlink's routing query. No UDP where Landlock holds TCP to the run's proxy, which
        // then answers the run's look-ups: datagrams would reach any host and port. Below ABI 4 the
        // kernel holds no host anyway, and UDP carries the C library's DNS queries. Refused as
        // Landlock refuses: EACCES.
        constexpr std::uint32_t kKind = ~std::uint32_t(SOCK_NONBLOCK | SOCK_CLOEXEC);
        const std::uint32_t refuseSocket = refuse(EACCES);
        if (landlockAbi >= 4)
            program.check(__NR_socket,
                { { { 0, { AF_INET, AF_INET6 } }, { 1, { SOCK_STREAM }, kKind }, { 2, { 0, IPPROTO_TCP } } },
                    { { 0, { AF_NETLINK } }, { 1, { SOCK_RAW, SOCK_DGRAM }, kKind }, { 2, { NETLINK_ROUTE } } } },
                refuseSocket);
        else
            program.check(__NR_socket,
                { { { 0, { AF_INET, AF_INET6 } }, { 1, { SOCK_STREAM }, kKind }, { 2, { 0, IPPROTO_TCP } } },
                    { { 0, { AF_INET, AF_INET6 } }, { 1, { SOCK_DGRAM }, kKind }, { 2, { 0, IPPROTO_UDP } } },
                    { { 0, { AF_NETLINK } }, { 1, { SOCK_RAW, SOCK_DGRAM }, kKind }, { 2, { NETLINK_ROUTE } } } },
                refuseSocket);
        program.answerFor(__NR_socketpair, refuseSocket);
        // ioctl(fd, request): libuv's descriptor modes and bytes waiting, a terminal's settings, size
        // and group. No inode flags, no terminal input pushed.
        program.check(__NR_ioctl,
            { { { 1, { FIONBIO, FIOCLEX, FIONCLEX, FIONREAD, TCGETS, TIOCGWINSZ, TIOCGPGRP } } } }, refuse(EPERM));
        // prctl(option): a thread's name and its own state read; nothing that changes how the run
        // is reaped, traced or confined.
        program.check(__NR_prctl,
            { { { 0,
                { PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE, PR_GET_NO_NEW_PRIVS, PR_GET_SECCOMP, PR_CAPBSET_READ,
                    PR_SET_VMA } } } },
            refuse(EPERM));
        // clone(flags): threads and plain fork; no new namespace (the run would shed the user's view
        // the confinement was built on).
        constexpr std::uint32_t kNamespaces
            = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
        program.check(__NR_clone, { { { 0, {}, ~0U, kNamespaces } } }, refuse(EPERM));
        program.answerFor(__NR_clone3, refuse(ENOSYS));
        // Another process's priority, scheduling or limits: not even of the same user's.
        program.check(__NR_setpriority, { { { 0, { PRIO_PROCESS } }, { 1, { 0 } } } }, refuse(EPERM));
        program.check(__NR_ioprio_set, { { { 0, { kIoprioWhoProcess } }, { 1, { 0 } } } }, refuse(EPERM));
        for (const int call : { __NR_sched_setaffinity, __NR_sched_setscheduler, __NR_sched_setparam,
                 __NR_sched_setattr, __NR_prlimit64 })
            program.check(call, { { { 0, { 0 } } } }, refuse(EPERM));
        // Opening: Landlock decides, but before ABI 3 it cannot refuse emptying a file it lets be read.
        if (landlockAbi < 3) {
#ifdef __x86_64__
            program.check(__NR_open, { { { 1, {}, ~0U, O_TRUNC } } }, refuse(EACCES));
#endif
            program.check(__NR_openat, { { { 2, {}, ~0U, O_TRUNC } } }, refuse(EACCES));
            program.answerFor(__NR_openat2, refuse(ENOSYS));
        } else {
#ifdef __x86_64__
            program.allow({ __NR_open });
#endif
            program.allow({ __NR_openat, __NR_openat2 });
        }

        program.allow(kMemory);
        program.allow(kThreads);
        program.allow(kProcesses);
        program.allow(kTime);
        program.allow(kDescriptors);
        program.allow(kPaths);
        program.allow(kSockets);
        program.allow(kIdentity);
        program.answer(refuse(EPERM));
    }
#endif

} // namespace

int loadSeccompFilter(int landlockAbi)
{
#ifdef BL_NO_SECCOMP_FILTER
    (void)landlockAbi;
    return ENOSYS;
#else
    Program program;
    build(program, landlockAbi);
    if (program.full)
        return E2BIG;
    const sock_fprog loaded { static_cast<unsigned short>(program.size), program.code };
    // seccomp(2), where the reaper's guard loads through prctl: a kernel refusing one is told apart.
    return ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &loaded) == 0 ? 0 : errno;
#endif
}

} // namespace bl::reaper
