#pragma once

// Landlock as the kernel's interface defines it, up to the ABI this code knows. Debian 12's headers
// stop at ABI 2, so the numbers and layouts are spelled out here (include/uapi/linux/landlock.h).
#include <cstdint>

#include <sys/syscall.h>
#include <unistd.h>

namespace bl::landlock {

// The same numbers on every architecture.
inline constexpr long kCreateRuleset = 444;
inline constexpr long kAddRule = 445;
inline constexpr long kRestrictSelf = 446;

inline constexpr unsigned kCreateRulesetVersion = 1U << 0;
inline constexpr int kRulePathBeneath = 1;
inline constexpr int kRuleNetPort = 2;

// Filesystem rights, by the ABI that brought them.
inline constexpr std::uint64_t kFsExecute = 1ULL << 0;
inline constexpr std::uint64_t kFsWriteFile = 1ULL << 1;
inline constexpr std::uint64_t kFsReadFile = 1ULL << 2;
inline constexpr std::uint64_t kFsReadDir = 1ULL << 3;
inline constexpr std::uint64_t kFsAbi1 = (1ULL << 13) - 1; // execute … make_sym
inline constexpr std::uint64_t kFsRefer = 1ULL << 13; // ABI 2
inline constexpr std::uint64_t kFsTruncate = 1ULL << 14; // ABI 3
inline constexpr std::uint64_t kFsIoctlDev = 1ULL << 15; // ABI 5
// Network rights (ABI 4) and scopes (ABI 6).
inline constexpr std::uint64_t kNetBindTcp = 1ULL << 0;
inline constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;
inline constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
inline constexpr std::uint64_t kScopeSignal = 1ULL << 1;

struct RulesetAttr {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};

struct NetPortAttr {
    std::uint64_t allowedAccess;
    std::uint64_t port;
};

// The ABI the running kernel offers: 1 and up; below 1 (with errno) where it has none (ENOSYS: not
// built in; EOPNOTSUPP: turned off at boot).
inline int abiVersion() { return int(::syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion)); }

// Every filesystem right the kernel of `abi` knows.
inline constexpr std::uint64_t fsRights(int abi)
{
    std::uint64_t rights = kFsAbi1;
    if (abi >= 2)
        rights |= kFsRefer;
    if (abi >= 3)
        rights |= kFsTruncate;
    if (abi >= 5)
        rights |= kFsIoctlDev;
    return rights;
}

} // namespace bl::landlock
