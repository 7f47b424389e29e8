#include "earliersignalhandlers.h"

#include <client/linux/handler/exception_handler.h>

#include <pthread.h>
#include <ucontext.h>

std::atomic<EarlierSignalHandlers*> EarlierSignalHandlers::handingOn { nullptr };

EarlierSignalHandlers::EarlierSignalHandlers() noexcept
{
    for (int i = 0; i < numCrashSignals; ++i)
        sigaction (crashSignals[i], nullptr, &earlierHandlers[i]);
}

EarlierSignalHandlers::~EarlierSignalHandlers()
{
    auto* self = this;

    if (handingOn.compare_exchange_strong (self, nullptr))
        google_breakpad::SetFirstChanceExceptionHandler (nullptr);
}

void EarlierSignalHandlers::handOnCrashesOfOthers (CrashClaim isOurs) noexcept
{
    claimsCrash = isOurs;

    for (int i = 0; i < numCrashSignals; ++i)
    {
        const auto& earlier = earlierHandlers[i];
        struct sigaction current {};
        sigaction (crashSignals[i], nullptr, &current);

        // Only a function can be called in place of the kernel. The default action and a
        // one-shot handler stay with Breakpad, which puts them back before raising the signal
        // again; the process then ends anyway, or the one-shot handler has had its one call.
        const auto isFunction = (earlier.sa_flags & SA_SIGINFO) != 0
                                    ? earlier.sa_sigaction != nullptr
                                    : (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN);

        // sa_handler and sa_sigaction share their storage. When Breakpad installed nothing (as
        // under a debugger), the earlier handler is still the one in place and gets its crashes
        // from the kernel.
        canHandOn[i] = isFunction
                    && (earlier.sa_flags & (int) SA_RESETHAND) == 0
                    && current.sa_handler != earlier.sa_handler;
    }

    handingOn = this;
    google_breakpad::SetFirstChanceExceptionHandler (firstChanceHandler);
}

bool EarlierSignalHandlers::firstChanceHandler (int signalNumber, siginfo_t* info, void* context)
{
    const auto* handlers = handingOn.load();
    return handlers != nullptr && handlers->handOn (signalNumber, info, context);
}

bool EarlierSignalHandlers::handOn (int signalNumber, siginfo_t* info, void* context) const
{
    int index = 0;

    while (index < numCrashSignals && crashSignals[index] != signalNumber)
        ++index;

    if (index == numCrashSignals || ! canHandOn[index] || context == nullptr || claimsCrash())
        return false;

    const auto& earlier = earlierHandlers[index];

    // The mask that the kernel would have given it: the interrupted code's, the handler's own,
    // and the signal itself unless the handler asked otherwise.
    auto mask = static_cast<const ucontext_t*> (context)->uc_sigmask;
    sigorset (&mask, &mask, &earlier.sa_mask);

    if ((earlier.sa_flags & SA_NODEFER) == 0)
        sigaddset (&mask, signalNumber);

    sigset_t ownMask;
    pthread_sigmask (SIG_SETMASK, &mask, &ownMask);

    if ((earlier.sa_flags & SA_SIGINFO) != 0)
        earlier.sa_sigaction (signalNumber, info, context);
    else
        earlier.sa_handler (signalNumber);

    // It returned: it has dealt with the signal, and the interrupted code goes on (a fault
    // that it did not mend comes back at once, as it would have without us).
    pthread_sigmask (SIG_SETMASK, &ownMask, nullptr);
    return true;
}
