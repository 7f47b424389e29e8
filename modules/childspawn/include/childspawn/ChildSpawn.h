#pragma once

#include <sys/types.h>

namespace childspawn
{

/** What a child gets beyond what every child gets. */
struct ChildSetup
{
    /** Standard output and error: the host's own when true, else /dev/null. */
    bool keepHostOutput = false;

    /** A descriptor of ours that the child finds as descriptor 3; -1 for none. It must not
        be 3 already (dup2 onto itself would leave close-on-exec set).
    */
    int descriptorForChild = -1;

    /** Whether the child leads a process group of its own, so that what it starts can be
        ended with it.
    */
    bool ownProcessGroup = false;
};

/** The descriptor number that ChildSetup::descriptorForChild arrives on. */
constexpr int passedDescriptor = 3;

/** Starts a program with posix_spawn: the host is never forked, so nothing of the host's
    state is copied into a child that then runs code of ours.

    The child gets nothing of the host's but its environment: standard input reads /dev/null,
    standard output and error are as the setup says, every other descriptor is closed (the
    setup's one passed descriptor apart), no signal is blocked and every signal has its default
    action. A host's listening sockets, open files and devices therefore stay the host's, also
    in whatever the child starts and after the host is gone.

    A program name without a slash is looked for on PATH. Nobody waits for the child here: the
    caller reaps it, or leaves that to init when the process is about to end.

    Returns 0 and sets child to its process id, or an errno value when it could not be started.
*/
int startChild (const char* program, char* const arguments[], const ChildSetup& setup, pid_t& child) noexcept;

} // namespace childspawn
