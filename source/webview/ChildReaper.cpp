/*
 * Runs one thread that waits for the pids handed to reap(). reap() queues the pid under the lock
 * and signals the event, starting the thread the first time. run() calls reapEnded() and waits 50
 * ms between passes while any child remains, and waits with no timeout once none does. The
 * destructor stops the thread and makes one last pass itself.
 */
#include "ChildReaper.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace webview
{

namespace
{
    // A child still running is looked at this often; reaping it later costs only a zombie.
    constexpr int pollIntervalMs = 50;
}

//==============================================================================
ChildReaper& ChildReaper::getInstance()
{
    static ChildReaper reaper;
    return reaper;
}

ChildReaper::ChildReaper()
    : juce::Thread ("Child reaper")
{
}

ChildReaper::~ChildReaper()
{
    signalThreadShouldExit();
    // The signal wakes run() from a wait with no timeout, so that it can see the exit flag.
    childAdded.signal();
    stopThread (1000);
    reapEnded();
}

void ChildReaper::reap (pid_t child)
{
    if (child <= 0)
        return;

    {
        const juce::ScopedLock sl (lock);
        children.push_back (child);
    }

    childAdded.signal();

    if (! isThreadRunning())
        startThread();
}

void ChildReaper::run()
{
    while (! threadShouldExit())
        childAdded.wait (reapEnded() ? pollIntervalMs : -1);
}

bool ChildReaper::reapEnded()
{
    const juce::ScopedLock sl (lock);

    children.erase (std::remove_if (children.begin(), children.end(), [] (pid_t child)
                    {
                        int status = 0;
                        pid_t result;

                        do
                            result = waitpid (child, &status, WNOHANG);
                        while (result < 0 && errno == EINTR);

                        // ECHILD: the host reaps every child itself, or ignores SIGCHLD.
                        return result != 0;
                    }),
                    children.end());

    return ! children.empty();
}

} // namespace webview
