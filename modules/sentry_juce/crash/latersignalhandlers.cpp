/*
 * Notes the crash handler's own handlers, later finds which signals have another handler by then,
 * and installs those again at destruction.
 */
#include "latersignalhandlers.h"

namespace
{
    bool isSameHandler (const struct sigaction& a, const struct sigaction& b) noexcept
    {
        // sa_handler and sa_sigaction share their storage; SA_SIGINFO says which one it is.
        return a.sa_handler == b.sa_handler && (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO);
    }
}

LaterSignalHandlers::~LaterSignalHandlers()
{
    for (int i = 0; i < numCrashSignals; ++i)
        if (replaced[i])
            sigaction (crashSignals[i], &laterHandlers[i], nullptr);
}

void LaterSignalHandlers::rememberOwnHandlers() noexcept
{
    for (int i = 0; i < numCrashSignals; ++i)
        sigaction (crashSignals[i], nullptr, &ownHandlers[i]);
}

void LaterSignalHandlers::rememberReplacedHandlers() noexcept
{
    for (int i = 0; i < numCrashSignals; ++i)
    {
        sigaction (crashSignals[i], nullptr, &laterHandlers[i]);
        // Only the function and its SA_SIGINFO flag are compared, so the same handler with another
        // mask or other flags does not count as replaced.
        replaced[i] = ! isSameHandler (laterHandlers[i], ownHandlers[i]);
    }
}
