#pragma once

#include <chrono>
#include <functional>

namespace webviewtests
{

/** Runs the JUCE message loop in short slices until the condition holds or the time is
    up; says whether the condition held.
*/
bool pumpMessagesUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout);

/** Runs the JUCE message loop for the given time. */
void pumpMessagesFor (std::chrono::milliseconds duration);

} // namespace webviewtests
