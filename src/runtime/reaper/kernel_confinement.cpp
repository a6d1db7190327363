#include "runtime/reaper/kernel_confinement.h"
#include "runtime/reaper/landlock_abi.h"
#include "runtime/reaper/seccomp_filter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl::reaper {

namespace {

    using namespace bl::landlock;

    // Read beneath, where they exist. /usr holds the system's programs and libraries (the loader,
    // the C++ runtime, the resolver's modules, time zones, OpenSSL's configuration links); /lib and
    // /lib64 are links into it on Debian and folders of their own elsewhere.
    constexpr const char* kSystemFolders[] = { "/usr", "/lib", "/lib64" };
    // What Node.js, the resolver and TLS read of /etc: the loader's cache, OpenSSL's configuration
    // and the public CA certificates, how names are looked up. No private key of /etc/ssl.
    constexpr const char* kSystemFiles[] = { "/etc/ld.so.cache", "/etc/ssl/openssl.cnf", "/etc/ssl/certs",
        "/etc/resolv.conf", "/etc/hosts", "/etc/host.conf", "/etc/nsswitch.conf", "/etc/gai.conf", "/etc/localtime",
        "/dev/urandom", "/dev/random" };
    // Of its own process (the exec keeps it), what Node.js and libuv read: V8 and the C library its
    // memory map, process.memoryUsage() its stat. Not the rest of /proc/self: net/ lists the whole
    // machine's sockets and connections, mountinfo its mounts.
    constexpr const char* kOwnProcess[] = { "/proc/self/maps", "/proc/self/stat" };
    // The machine's figures os.cpus(), os.totalmem(), os.freemem(), os.loadavg() and os.uptime()
    // read, and the processors the C library counts.
    constexpr const char* kMachine[] = { "/proc/stat", "/proc/cpuinfo", "/proc/meminfo", "/proc/loadavg",
        "/proc/uptime", "/sys/devices/system/cpu" };

    struct Ruleset {
        int fd = -1;
        std::uint64_t handled = 0;
        StartFailure& failure;

        bool fail(const char* what, const char* path, int error)
        {
            (void)std::snprintf(failure.what, sizeof failure.what, "the kernel confinement (%s%s%s)", what,
                path ? " " : "", path ? path : "");
            failure.error = error;
            return false;
        }

        // `folderRights` beneath a folder; what of them applies to a file, on a file.
        bool allow(const char* path, std::uint64_t folderRights, bool required)
        {
            const int opened = ::open(path, O_PATH | O_CLOEXEC);
            if (opened < 0)
                return !required && errno == ENOENT ? true : fail("Landlock: cannot open", path, errno);
            struct stat info { };
            if (::fstat(opened, &info) != 0) {
                const int error = errno;
                ::close(opened);
                return fail("Landlock: cannot inspect", path, error);
            }
            std::uint64_t rights = folderRights & handled;
            if (!S_ISDIR(info.st_mode))
                rights &= kFsExecute | kFsReadFile | kFsWriteFile | kFsTruncate | kFsIoctlDev;
            const PathBeneathAttr rule { rights, opened };
            const long added = ::syscall(kAddRule, fd, kRulePathBeneath, &rule, 0);
            const int error = errno;
            ::close(opened);
            return added == 0 || fail("Landlock: cannot allow", path, error);
        }
    };

} // namespace

bool confine(
    const char* program, const char* const* readable, std::size_t count, int connectPort, StartFailure& failure)
{
    failure.what[0] = '\0';
    failure.error = 0;
    Ruleset set { -1, 0, failure };
    // Without it, Landlock refuses an unprivileged process, and a set-user-ID program run later could
    // shed the confinement's effects.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return set.fail("no new privileges", nullptr, errno);
    int abi = abiVersion();
    if (abi < 1)
        return set.fail("Landlock is not available", nullptr, errno);
    // Tests stand in for an older kernel this way, lowering the ABI only: the filter takes over what
    // an older ABI cannot refuse. Whoever sets the reaper's environment could preload code into it.
    if (const char* capped = std::getenv("NOTCH_LANDLOCK_ABI")) {
        const long wanted = std::strtol(capped, nullptr, 10);
        if (wanted >= 1 && wanted < abi)
            abi = int(wanted);
    }

    // Every right this kernel knows is handled, so whatever no rule allows is refused.
    RulesetAttr attr { fsRights(abi), 0, 0 };
    if (abi >= 4)
        attr.handledAccessNet = kNetBindTcp | kNetConnectTcp; // no port bound; connect to the proxy's alone
    if (abi >= 6)
        attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    set.handled = attr.handledAccessFs;
    set.fd = int(::syscall(kCreateRuleset, &attr, sizeof attr, 0));
    if (set.fd < 0)
        return set.fail("Landlock: no ruleset", nullptr, errno);

    constexpr std::uint64_t read = kFsReadFile | kFsReadDir;
    bool ok = set.allow(program, read | kFsExecute, true);
    for (const char* folder : kSystemFolders)
        ok = ok && set.allow(folder, read | kFsExecute, false);
    for (const char* file : kSystemFiles)
        ok = ok && set.allow(file, read, false);
    for (const char* file : kOwnProcess)
        ok = ok && set.allow(file, read, false);
    for (const char* file : kMachine)
        ok = ok && set.allow(file, read, false);
    // A sink for what Node.js sends nowhere (its trace log among others).
    ok = ok && set.allow("/dev/null", kFsReadFile | kFsWriteFile | kFsTruncate, true);
    for (std::size_t i = 0; ok && i < count; ++i)
        ok = set.allow(readable[i], read, true);
    if (ok && abi >= 4 && connectPort > 0) {
        const NetPortAttr rule { kNetConnectTcp, std::uint64_t(connectPort) };
        ok = ::syscall(kAddRule, set.fd, kRuleNetPort, &rule, 0) == 0
            || set.fail("Landlock: cannot allow the proxy's port", nullptr, errno);
    }
    if (!ok) {
        ::close(set.fd);
        return false;
    }
    const long restricted = ::syscall(kRestrictSelf, set.fd, 0);
    const int error = errno;
    ::close(set.fd);
    if (restricted != 0)
        return set.fail("Landlock: cannot restrict the run", nullptr, error);
    if (const int refused = loadSeccompFilter(abi); refused != 0)
        return set.fail("seccomp: cannot load the filter", nullptr, refused);
    return true;
}

} // namespace bl::reaper
