#include "runtime/reaper/seccomp_filter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>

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
    constexpr std::uint32_t kIoprioWhoProcess = 1;
    constexpr std::uint32_t kNetlinkRoute = 0;
#ifdef __NR_fchmodat2
    constexpr std::uint32_t kFchmodat2 = __NR_fchmodat2;
#else
    constexpr std::uint32_t kFchmodat2 = 452; // on x86_64 and arm64 alike; older headers lack it
#endif

    constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
    constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    constexpr std::uint32_t kRefuseSocket = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);

    // The low 32 bits of an argument: what the kernel reads of an int or a pid, whatever the caller
    // left in the upper half of the register.
    constexpr std::uint32_t argument(int index)
    {
        const auto at = std::uint32_t(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * std::size_t(index));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return at;
#else
        return at + sizeof(std::uint32_t);
#endif
    }

    constexpr sock_filter load(std::uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
    constexpr sock_filter jumpIfEqual(std::uint32_t value, std::uint8_t ifEqual, std::uint8_t otherwise)
    {
        return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, ifEqual, otherwise);
    }
    constexpr sock_filter answer(std::uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }

    // Each block starts with the call's number in the accumulator, skips itself for another call,
    // and answers for its own.
    constexpr std::uint32_t kNumber = offsetof(seccomp_data, nr);

    // clang-format off
    const sock_filter kFilter[] = {
        load(offsetof(seccomp_data, arch)),
        jumpIfEqual(kArchitecture, 1, 0),
        answer(SECCOMP_RET_KILL_PROCESS),
        load(kNumber),
#ifdef __x86_64__
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 1),
        answer(SECCOMP_RET_KILL_PROCESS),
#endif

        // socket(family, type, protocol): IPv4, IPv6, and netlink's routing protocol only.
        jumpIfEqual(__NR_socket, 0, 8),
        load(argument(0)),
        jumpIfEqual(AF_INET, 5, 0),
        jumpIfEqual(AF_INET6, 4, 0),
        jumpIfEqual(AF_NETLINK, 0, 2),
        load(argument(2)),
        jumpIfEqual(kNetlinkRoute, 1, 0),
        answer(kRefuseSocket),
        answer(kAllow),

        jumpIfEqual(__NR_socketpair, 0, 1), answer(kRefuseSocket),
        // io_uring's requests open and connect sockets without socket(2); libuv falls back to its
        // thread pool.
        jumpIfEqual(__NR_io_uring_setup, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_io_uring_enter, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_io_uring_register, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_ptrace, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_process_vm_readv, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_process_vm_writev, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_keyctl, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_add_key, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_request_key, 0, 1), answer(kRefuse),

        // Landlock leaves a file's mode, owner, extended attributes and times to the permission bits
        // on every ABI, and truncate(2) before ABI 3: the run's own folder would not be read-only.
#ifdef __NR_chmod
        jumpIfEqual(__NR_chmod, 0, 1), answer(kRefuse),
#endif
        jumpIfEqual(__NR_fchmod, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_fchmodat, 0, 1), answer(kRefuse),
        jumpIfEqual(kFchmodat2, 0, 1), answer(kRefuse),
#ifdef __NR_chown
        jumpIfEqual(__NR_chown, 0, 1), answer(kRefuse),
#endif
        jumpIfEqual(__NR_fchown, 0, 1), answer(kRefuse),
#ifdef __NR_lchown
        jumpIfEqual(__NR_lchown, 0, 1), answer(kRefuse),
#endif
        jumpIfEqual(__NR_fchownat, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_setxattr, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_lsetxattr, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_fsetxattr, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_removexattr, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_lremovexattr, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_fremovexattr, 0, 1), answer(kRefuse),
#ifdef __NR_utime
        jumpIfEqual(__NR_utime, 0, 1), answer(kRefuse),
#endif
#ifdef __NR_utimes
        jumpIfEqual(__NR_utimes, 0, 1), answer(kRefuse),
#endif
#ifdef __NR_futimesat
        jumpIfEqual(__NR_futimesat, 0, 1), answer(kRefuse),
#endif
        jumpIfEqual(__NR_utimensat, 0, 1), answer(kRefuse),
        jumpIfEqual(__NR_truncate, 0, 1), answer(kRefuse),

        // setpriority(which, who) and ioprio_set(which, who, priority): this process only.
        jumpIfEqual(__NR_setpriority, 0, 6),
        load(argument(0)),
        jumpIfEqual(PRIO_PROCESS, 0, 2),
        load(argument(1)),
        jumpIfEqual(0, 1, 0),
        answer(kRefuse),
        answer(kAllow),
        jumpIfEqual(__NR_ioprio_set, 0, 6),
        load(argument(0)),
        jumpIfEqual(kIoprioWhoProcess, 0, 2),
        load(argument(1)),
        jumpIfEqual(0, 1, 0),
        answer(kRefuse),
        answer(kAllow),

        // The calls whose first argument is a pid: 0 only.
        jumpIfEqual(__NR_sched_setaffinity, 4, 0),
        jumpIfEqual(__NR_sched_setscheduler, 3, 0),
        jumpIfEqual(__NR_sched_setparam, 2, 0),
        jumpIfEqual(__NR_sched_setattr, 1, 0),
        jumpIfEqual(__NR_prlimit64, 0, 4),
        load(argument(0)),
        jumpIfEqual(0, 1, 0),
        answer(kRefuse),
        answer(kAllow),

        answer(kAllow),
    };
    // clang-format on
#endif

} // namespace

int loadSeccompFilter()
{
#ifdef BL_NO_SECCOMP_FILTER
    return ENOSYS;
#else
    const sock_fprog program { static_cast<unsigned short>(sizeof kFilter / sizeof kFilter[0]),
        const_cast<sock_filter*>(kFilter) };
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0 ? 0 : errno;
#endif
}

} // namespace bl::reaper
