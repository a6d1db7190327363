#pragma once

// What keeps a run from outliving the reaper: a clean-up that takes time in proportion to what the run
// left, and a guard that keeps the run from ending the reaper first.
#include <cstddef>

#include <linux/filter.h>
#include <sys/types.h>

namespace bl::reaper {

// Kills every descendant of this process and reaps every child, until none is left. Each round
// lists the whole tree below us once, kills all of it, then reaps all that can be reaped before
// listing again, so thousands of children left unreaped or a deep chain cost one pass each, not one
// pass per process. This process must be a child subreaper with SIGCHLD blocked or default.
void killDescendants();

// A seccomp filter, built before fork, that keeps the process loading it (and all it starts) from
// ending or stopping `reaper`: kill, tkill, tgkill, rt_sigqueueinfo and rt_tgsigqueueinfo aimed at
// its pid, its group or every process (-1), ptrace, process_vm_writev, prlimit64 and pidfd_open of
// its pid, and making it a descriptor's owner (F_SETOWN of it; F_SETOWN_EX, FIOSETOWN and SIOCSPGRP
// of anyone, their owner being out of the filter's sight) answer EPERM; pidfd_send_signal answers
// ENOSYS (a pidfd can be had from /proc/<pid>, which no filter sees), so callers fall back to kill().
// Calls of another ABI (x32) answer EPERM; 32-bit x86's get the same checks. It holds on every kernel
// with seccomp filters, Landlock or not.
struct ReaperGuard {
    static constexpr std::size_t capacity = 256;
    sock_filter program[capacity];
    unsigned short length = 0;
};
ReaperGuard reaperGuard(pid_t reaper);

// Loads `guard` on this process for good, setting no new privileges first. Between fork and exec:
// nothing here allocates. Returns 0, or the error that kept it from loading.
int loadReaperGuard(const ReaperGuard& guard);

} // namespace bl::reaper
