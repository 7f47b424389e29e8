/*
 * Drives JUCE's Linux message queue by hand so that a test can wait for asynchronous work.
 * pumpMessagesUntil checks a condition between dispatches until a deadline, and pumpMessagesFor
 * reuses it with a condition that never holds.
 */
#include "messagepump.h"

#include <thread>

namespace juce
{
    // JUCE's Linux message loop: dispatches one pending message, or returns false if none.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testsupport
{
    bool pumpMessagesUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        // The condition is tested before the deadline, so a condition that already holds returns
        // true even with a zero timeout.
        while (! condition())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;

            // When nothing is pending, the short sleep keeps an idle wait from spinning.
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return true;
    }

    void pumpMessagesFor (std::chrono::milliseconds duration)
    {
        pumpMessagesUntil ([] { return false; }, duration);
    }
}
