/*
 * Runs the JUCE message loop in 10 ms slices, checking the condition before each slice and giving
 * up at the deadline; pumpMessagesFor passes a condition that never holds.
 */
#include "MessagePump.h"

#include <juce_events/juce_events.h>

namespace webviewtests
{

bool pumpMessagesUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

void pumpMessagesFor (std::chrono::milliseconds duration)
{
    pumpMessagesUntil ([] { return false; }, duration);
}

} // namespace webviewtests
