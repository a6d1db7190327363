#pragma once

namespace bl::reaper {

// Loads the run's seccomp filter on this process, for good (no new privileges must be set): the
// calls Landlock does not mediate on today's kernels, refused.
// - socket() of any family but IPv4, IPv6 and netlink's routing protocol, and socketpair(): UNIX
//   sockets reach the user's session bus, agents and any listening program by path or abstract name
//   (Landlock mediates pathname sockets only from ABI 9), and a datagram pair can send to them all;
//   the resolver takes its netlink route query, nothing more.
// - ptrace, process_vm_readv and process_vm_writev: reading and writing another process's memory.
//   Landlock already refuses them outside the run; these stay shut even for a kernel that lacks it.
// - keyctl, add_key and request_key: the user's keyrings, which may hold secrets.
// - setpriority and ioprio_set of anything but this process (their 0), sched_setaffinity,
//   sched_setscheduler, sched_setparam, sched_setattr and prlimit64 of any pid but 0: each works on
//   another process of the same user without privilege.
// The architecture is checked first: another ABI's calls (32-bit x86, x32) end the process.
// Returns 0, or the error that kept it from loading (ENOSYS: no filter for this architecture).
int loadSeccompFilter();

} // namespace bl::reaper
