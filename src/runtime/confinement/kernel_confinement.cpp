/*
 * Checks the environment switch, the processor, seccomp and Landlock in that order, and returns
 * the first obstacle as text, or nothing when there is none.
 */
#include "runtime/confinement/kernel_confinement.h"
#include "runtime/reaper/landlock_abi.h"

#include <cerrno>

#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace bl::KernelConfinement {

std::optional<QString> problem()
{
    if (qEnvironmentVariable("NOTCH_LANDLOCK") == u"off"_s)
        return u"turned off by NOTCH_LANDLOCK=off"_s;
#if !defined(__x86_64__) && !defined(__aarch64__)
    // The reaper's seccomp filter is written for these two processors only.
    return u"the runner's seccomp filter does not know this processor"_s;
#else
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 && errno == EINVAL)
        return u"this kernel has no seccomp"_s;
    if (landlock::abiVersion() >= 1)
        return std::nullopt;
    // Reads errno as abiVersion left it, so no other call may come between the two.
    if (errno == EOPNOTSUPP)
        return u"Landlock is turned off in this kernel"_s;
    return u"this kernel has no Landlock (Linux 5.13 or later has it)"_s;
#endif
}

} // namespace bl::KernelConfinement
