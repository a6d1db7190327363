// Runs a program with one step of the kernel confinement refused, as a kernel or a container's own
// filter may refuse it: the program must fail rather than go on with less.
//   refuse_call landlock|seccomp|prctl <program> <argument>...
// landlock: landlock_restrict_self; seccomp: seccomp(); prctl: prctl(PR_SET_SECCOMP).
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned kRestrictSelf = 446;
constexpr unsigned kRefuse = SECCOMP_RET_ERRNO | EPERM;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const bool landlock = std::strcmp(argv[1], "landlock") == 0;
    const bool viaPrctl = std::strcmp(argv[1], "prctl") == 0;
    // clang-format off
    const sock_filter refuseLandlock[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kRestrictSelf, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_filter refuseSeccomp[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_seccomp, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_filter refusePrctl[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_SECCOMP, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // clang-format on
    const sock_fprog program = landlock
        ? sock_fprog { sizeof refuseLandlock / sizeof refuseLandlock[0], const_cast<sock_filter*>(refuseLandlock) }
        : viaPrctl
        ? sock_fprog { sizeof refusePrctl / sizeof refusePrctl[0], const_cast<sock_filter*>(refusePrctl) }
        : sock_fprog { sizeof refuseSeccomp / sizeof refuseSeccomp[0], const_cast<sock_filter*>(refuseSeccomp) };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("refuse_call");
        return 2;
    }
    ::execv(argv[2], argv + 2);
    std::perror("refuse_call");
    return 2;
}
