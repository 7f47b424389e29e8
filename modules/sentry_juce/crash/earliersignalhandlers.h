#pragma once

#include <atomic>
#include <csignal>

/** Hands the crashes that are not ours to the crash-signal handlers that were installed before
    the crash handler, normally the host's, while the crash handler's own stay installed.

    Breakpad hands a crash back by putting back the handlers it found and raising the signal
    again; its own are then gone for the rest of the session. A host that survives its own
    fault (a JIT runtime, or a host that guards calls with sigsetjmp and siglongjmp) would be
    left without our handler, and the next crash in our code would not be reported. Instead,
    Breakpad's first-chance hook calls the earlier handler directly, as the kernel would have
    called it: with its own mask, its SA_SIGINFO arguments and the same context, so that a
    handler that returns or jumps away goes on just as it would without us.

    Made before Breakpad's handlers are installed, so that it sees the ones they replace.
*/
class EarlierSignalHandlers
{
public:
    /** True when the crash that is being handled belongs to us; asked on the crashed thread. */
    using CrashClaim = bool (*)();

    /** Notes the handlers installed now. */
    EarlierSignalHandlers() noexcept;

    /** Stops handing crashes on. */
    ~EarlierSignalHandlers();

    /** Starts handing on the crashes that isOurs declines, for every signal whose handler is
        now another than the one noted at construction; called once Breakpad's are installed.
    */
    void handOnCrashesOfOthers (CrashClaim isOurs) noexcept;

private:
    // The signals Breakpad handles on Linux.
    static constexpr int crashSignals[] = { SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP };
    static constexpr int numCrashSignals = (int) (sizeof (crashSignals) / sizeof (crashSignals[0]));

    static bool firstChanceHandler (int signalNumber, siginfo_t* info, void* context);
    bool handOn (int signalNumber, siginfo_t* info, void* context) const;

    // Breakpad's first-chance hook takes no context; it finds the handlers through this.
    static std::atomic<EarlierSignalHandlers*> handingOn;

    struct sigaction earlierHandlers[numCrashSignals] {};
    bool canHandOn[numCrashSignals] {};
    CrashClaim claimsCrash = nullptr;

    EarlierSignalHandlers (const EarlierSignalHandlers&) = delete;
    EarlierSignalHandlers& operator= (const EarlierSignalHandlers&) = delete;
};
