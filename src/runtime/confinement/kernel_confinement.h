#pragma once

#include <QString>

#include <optional>

namespace bl::KernelConfinement {

// Whether runs without the sandbox can be confined by the kernel here (Landlock, with the reaper's
// seccomp filter): nothing when they can, else why not. NOTCH_LANDLOCK=off in the application's
// environment turns it off, so runs take the runner's fence alone.
std::optional<QString> problem();

} // namespace bl::KernelConfinement
