#pragma once

#include <csignal>

/** Keeps the crash-signal handlers that were installed over the crash handler's own.

    When Breakpad's handler goes, it puts back, for every crash signal, the handler it found
    when it was installed. A host that installed its own handler after loading the plug-in
    would find it gone after closing the plug-in, and its next crash unhandled. This notes,
    just before Breakpad's handlers are removed, which signals have a handler that is no
    longer Breakpad's, and installs those handlers again once Breakpad has finished.
*/
class LaterSignalHandlers
{
public:
    LaterSignalHandlers() = default;

    /** Puts back the handlers noted by rememberReplacedHandlers. */
    ~LaterSignalHandlers();

    /** Notes the current handlers as the crash handler's own; called once they are installed. */
    void rememberOwnHandlers() noexcept;

    /** Notes the handlers that are not the crash handler's any more; called just before its
        handlers are removed.
    */
    void rememberReplacedHandlers() noexcept;

private:
    // The signals Breakpad handles on Linux.
    static constexpr int crashSignals[] = { SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP };
    static constexpr int numCrashSignals = (int) (sizeof (crashSignals) / sizeof (crashSignals[0]));

    struct sigaction ownHandlers[numCrashSignals] {};
    struct sigaction laterHandlers[numCrashSignals] {};
    bool replaced[numCrashSignals] {};

    LaterSignalHandlers (const LaterSignalHandlers&) = delete;
    LaterSignalHandlers& operator= (const LaterSignalHandlers&) = delete;
};
