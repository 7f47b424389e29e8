#include "HelperProcess.h"

#include "ChildReaper.h"

#include <childspawn/ChildSpawn.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace webview
{

namespace
{
    juce::String describeErrno (int error)
    {
        return juce::String (std::strerror (error));
    }

    bool exitedWithoutReaping (pid_t pid)
    {
        siginfo_t info {};

        for (;;)
        {
            if (waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
                return info.si_pid == pid;

            if (errno != EINTR)
                return true; // ECHILD: the host reaps its children itself (SIGCHLD ignored)
        }
    }
}

//==============================================================================
HelperProcess::HelperProcess (const juce::File& executable)
{
    if (! executable.existsAsFile())
    {
        startError = "helper not found: " + executable.getFullPathName();
        return;
    }

    int sockets[2];

    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    {
        startError = "socketpair failed: " + describeErrno (errno);
        return;
    }

    // dup2 onto the same number would keep close-on-exec set, so move it out of the way.
    if (sockets[1] == childSocketFd)
    {
        const auto moved = fcntl (sockets[1], F_DUPFD_CLOEXEC, childSocketFd + 1);
        ::close (sockets[1]);
        sockets[1] = moved;
    }

    childspawn::ChildSetup setup;
    setup.keepHostOutput = true;
    setup.descriptorForChild = sockets[1];
    setup.ownProcessGroup = true;

    const auto path = executable.getFullPathName();
    const auto parentArgument = "--parent-pid=" + juce::String (static_cast<int> (getpid()));
    char* argv[] = { const_cast<char*> (path.toRawUTF8()),
                     const_cast<char*> (parentArgument.toRawUTF8()),
                     nullptr };

    pid_t child = -1;
    const auto result = childspawn::startChild (path.toRawUTF8(), argv, setup, child);

    ::close (sockets[1]);

    if (result != 0)
    {
        ::close (sockets[0]);
        startError = "cannot run " + path + ": " + describeErrno (result);
        return;
    }

    pid = child;
    parentSocket = sockets[0];
}

HelperProcess::~HelperProcess()
{
    if (parentSocket >= 0)
        ::close (parentSocket);

    endAndReap (500);
}

int HelperProcess::takeSocket() noexcept
{
    return std::exchange (parentSocket, -1);
}

juce::String HelperProcess::finish (int graceMs)
{
    endAndReap (graceMs);

    if (! statusKnown)
        return "ended";

    if (WIFEXITED (exitStatus))
        return "exited with status " + juce::String (WEXITSTATUS (exitStatus));

    if (WIFSIGNALED (exitStatus))
        return "was killed by signal " + juce::String (WTERMSIG (exitStatus));

    return "ended";
}

void HelperProcess::endAndReap (int graceMs)
{
    if (pid <= 0 || reaped)
        return;

    // The helper ends by itself once its socket closes; WebKit's own processes may
    // linger in its group, so the group is killed before the leader is reaped (a
    // group id cannot be reused while its leader is an unreaped zombie).
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (graceMs);

    while (! exitedWithoutReaping (pid) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);

    ::kill (-pid, SIGKILL);

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        int status = 0;
        const auto result = waitpid (pid, &status, WNOHANG);

        if (result == pid)
        {
            exitStatus = status;
            statusKnown = true;
            break;
        }

        if (result < 0 && errno != EINTR)
            break; // ECHILD: reaped elsewhere

        juce::Thread::sleep (1);
    }

    // On a busy machine a killed helper can take longer than that to end; it is still ours
    // to reap, without keeping the message thread waiting.
    if (! statusKnown)
        ChildReaper::getInstance().reap (pid);

    reaped = true;
}

} // namespace webview
