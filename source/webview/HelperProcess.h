#pragma once

#include <juce_core/juce_core.h>

#include <childspawn/ChildSpawn.h>

#include <sys/types.h>

namespace webview
{

//==============================================================================
/**
    The helper executable as a child process, started with childspawn::startChild (exec,
    never a bare fork of the host) and reaped when this object goes.

    The child gets one end of a socket pair as file descriptor 3 and nothing else of the
    host's: every other descriptor above stderr is closed, stdin reads /dev/null, the
    signal mask is empty and every signal has its default action. It runs in a process
    group of its own, so WebKit's processes under it end with it.
*/
class HelperProcess
{
public:
    /** The descriptor number the helper finds its socket on. */
    static constexpr int childSocketFd = childspawn::passedDescriptor;

    /** Starts the executable; see hasStarted(). */
    explicit HelperProcess (const juce::File& executable);

    /** Waits a little for the helper to end by itself (it does once its socket
        closes), then kills its process group and reaps it.
    */
    ~HelperProcess();

    bool hasStarted() const noexcept                 { return pid > 0; }
    const juce::String& getStartError() const noexcept { return startError; }
    pid_t getProcessId() const noexcept              { return pid; }

    /** Hands over the parent's end of the socket (close-on-exec); -1 once taken. */
    int takeSocket() noexcept;

    /** Ends and reaps the helper, then says how it ended, e.g. "killed by signal 9". */
    juce::String finish (int graceMs);

private:
    void endAndReap (int graceMs);

    pid_t pid = -1;
    int parentSocket = -1;
    int exitStatus = 0;
    bool reaped = false, statusKnown = false;
    juce::String startError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelperProcess)
};

} // namespace webview
