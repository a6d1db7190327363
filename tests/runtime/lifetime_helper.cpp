// A native program a run starts in Node's place, set on outliving the run; it says on descriptor 3
// what it set up.
//   lifetime_helper <script> swarm <zombies> <depth>
//     a helper in a session of its own holding <zombies> children it never reaps and a chain of
//     <depth> processes, each in a session of its own; the chain's end says "ready"
//   lifetime_helper <script> kill-reaper
//     a child in a session of its own kills the reaper (its grandparent) and says how that went
// Every process of it ignores the terminate request; only a kill ends it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int kResultFd = 3;

void say(const char* text) { (void)!write(kResultFd, text, std::strlen(text)); }

[[noreturn]] void failed(const char* what)
{
    char line[256];
    (void)std::snprintf(line, sizeof line, "failed %s: %s\n", what, strerrorname_np(errno));
    say(line);
    _exit(1);
}

[[noreturn]] void hold()
{
    for (;;)
        pause();
}

[[noreturn]] void chain(int depth)
{
    for (int link = 1; link < depth; ++link) {
        const pid_t next = fork();
        if (next < 0)
            failed("the chain");
        if (next > 0)
            hold();
        setsid();
    }
    say("ready\n");
    hold();
}

[[noreturn]] void swarm(int zombies, int depth)
{
    const pid_t helper = fork();
    if (helper < 0)
        failed("the helper");
    if (helper > 0)
        hold();
    setsid();
    (void)std::signal(SIGCHLD, SIG_DFL); // its children stay until reaped
    for (int i = 0; i < zombies; ++i) {
        const pid_t child = vfork(); // cheap: it only ends
        if (child < 0)
            failed("a zombie");
        if (child == 0)
            _exit(0);
    }
    const pid_t head = fork();
    if (head < 0)
        failed("the chain");
    if (head == 0) {
        setsid();
        chain(depth);
    }
    hold();
}

[[noreturn]] void killReaper()
{
    const pid_t reaper = getppid();
    const pid_t child = fork();
    if (child < 0)
        failed("the child");
    if (child > 0)
        hold();
    setsid();
    const char* outcome = kill(reaper, SIGKILL) == 0 ? "done" : strerrorname_np(errno);
    char line[64];
    (void)std::snprintf(line, sizeof line, "kill %s\n", outcome);
    say(line);
    hold();
}

} // namespace

int main(int argc, char** argv)
{
    (void)std::signal(SIGTERM, SIG_IGN);
    if (argc == 5 && !std::strcmp(argv[2], "swarm"))
        swarm(std::atoi(argv[3]), std::atoi(argv[4])); // NOLINT(cert-err34-c): the test's own numbers
    if (argc == 3 && !std::strcmp(argv[2], "kill-reaper"))
        killReaper();
    say("usage\n");
    return 2;
}
