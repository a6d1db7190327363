#pragma once

// The reaper's kernel confinement of a run without the sandbox: Landlock and a seccomp filter, set up
// in the forked child right before it becomes Node.js. Between fork and exec of a single-threaded
// program: nothing here allocates.
#include <cstddef>

namespace bl::reaper {

// Why the confinement could not be set up: what failed (a line of text) and the error.
struct StartFailure {
    char what[1024];
    int error;
};

// Confines this process for good: no new privileges; Landlock reading beneath `readable` (each must
// exist), the system's programs and libraries, the few system files Node.js reads and the few files
// of its own process and of the machine's figures it reads in /proc and /sys, executing
// `program` and the system's programs, writing nowhere but /dev/null, no TCP port bound and TCP
// connections to 127.0.0.1's `connectPort` alone, the run's proxy (ABI 4; none at all for 0),
// signals and abstract sockets kept within the run (ABI 6); then the seccomp filter for that ABI (see
// seccomp_filter.h). NOTCH_LANDLOCK_ABI in the environment lowers the ABI used, as an older kernel.
// False, with `failure` filled in, when any step fails: the caller must not go on.
bool confine(
    const char* program, const char* const* readable, std::size_t count, int connectPort, StartFailure& failure);

} // namespace bl::reaper
