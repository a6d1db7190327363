#pragma once

namespace bl::reaper {

// Loads the run's seccomp filter on this process, for good (no new privileges must be set). It
// allows, it does not list refusals: the calls Node.js, its libraries, libuv and the system's
// programs it may start make, each group in seccomp_filter.cpp with its reason, and some of them only
// with the arguments they need:
// - socket(): IPv4 and IPv6 TCP, and netlink's routing query (the network interfaces); no UNIX socket
//   (the session bus, agents, any program listening on a path or an abstract name), no MPTCP, no UDP
//   (the C library's DNS queries included);
// - ioctl(): a descriptor's blocking and close-on-exec modes, bytes waiting, a terminal's settings,
//   size and group; no inode flags;
// - prctl(): a thread's name, and reading its own state;
// - clone(): threads and plain fork, no new namespaces; clone3() (its flags out of reach in memory)
//   answers ENOSYS, so the C library falls back to clone();
// - setpriority, ioprio_set, sched_setaffinity, sched_setscheduler, sched_setparam, sched_setattr
//   and prlimit64: this process only (their 0), never another of the same user;
// - below Landlock ABI 3, which cannot refuse truncation, open() and openat() with O_TRUNC, and
//   openat2() answers ENOSYS (its flags are in memory; the C library falls back to openat()).
// Everything else answers EPERM (socket: EACCES), and a call newer than the list knows ENOSYS, so
// Node.js and libuv fall back as on an older kernel. So SysV IPC, listen(), inotify and fanotify,
// memfd_create and execveat, extended attributes, the mount calls, io_uring, ptrace, other
// processes' memory and the keyrings are refused without naming each. The architecture is checked
// first: another ABI's calls (32-bit x86, x32) end the process.
// Returns 0, or the error that kept it from loading (ENOSYS: no filter for this architecture).
int loadSeccompFilter(int landlockAbi);

} // namespace bl::reaper
