#pragma once

#include <chrono>
#include <functional>

namespace testsupport
{
    /** Runs JUCE's message loop until the condition holds or the time is up; says whether it held.
        (The plug-in's code is built without modal loops, so JUCE's runDispatchLoopUntil is not
        there; this dispatches the system queue the way that function does on Linux.)
    */
    bool pumpMessagesUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    /** Runs the message loop for the given time. */
    void pumpMessagesFor (std::chrono::milliseconds duration);
}
