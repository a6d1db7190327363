#include "runtime/confinement/kernel_confinement.h"
#include "runtime/reaper/landlock_abi.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace bl::KernelConfinement {

std::optional<QString> problem()
{
    if (qEnvironmentVariable("NOTCH_LANDLOCK") == u"off"_s)
        return u"turned off by NOTCH_LANDLOCK=off"_s;
    if (landlock::abiVersion() >= 1)
        return std::nullopt;
    if (errno == EOPNOTSUPP)
        return u"Landlock is turned off in this kernel"_s;
    return u"this kernel has no Landlock (Linux 5.13 or later has it)"_s;
}

} // namespace bl::KernelConfinement
