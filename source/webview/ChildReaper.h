#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <vector>

namespace webview
{

//==============================================================================
/**
    Waits, on a thread of its own, for child processes that we started and that may still
    run, so that none is left a zombie and no caller has to wait for one.

    Only the process ids handed in are waited for, never any other child: a host's own
    children stay the host's. One reaper serves the whole library; it goes when the library
    is unloaded.
*/
class ChildReaper : private juce::Thread
{
public:
    static ChildReaper& getInstance();

    /** Reaps the child once it has ended. */
    void reap (pid_t child);

    ~ChildReaper() override;

private:
    ChildReaper();

    void run() override;

    /** Reaps whatever has ended; true while some of the children still run. */
    bool reapEnded();

    juce::CriticalSection lock;
    std::vector<pid_t> children;
    juce::WaitableEvent childAdded;

    JUCE_DECLARE_NON_COPYABLE (ChildReaper)
};

} // namespace webview
