#pragma once

#include <csignal>

/** Checks an assumption of our own code.

    Under a debugger a failed check stops there; otherwise it is logged and kept as the name of
    the next crash report. Either way it then throws failed_assertion.
*/
#define SENTRY_ASSERT(expression) \
    do \
    { \
        if (! (expression)) \
        { \
            if (juce::juce_isRunningUnderDebugger()) \
            { \
                SENTRY_BREAK_IN_DEBUGGER; \
            } \
            else \
            { \
                Sentry::getInstance(); \
                Sentry::onFailedAssertion (juce::String (#expression), juce::String (__FILE__), \
                                           __LINE__, juce::String (__FUNCTION__)); \
            } \
            throw failed_assertion (#expression, __FILE__, __LINE__); \
        } \
    } while (false)

/* JUCE's own break macro signals the whole process group on Linux, which would also stop the
   host's other processes; a trap for this process alone is what a debugger needs. */
#if JUCE_WINDOWS
 #define SENTRY_BREAK_IN_DEBUGGER __debugbreak()
#else
 #define SENTRY_BREAK_IN_DEBUGGER ::raise (SIGTRAP)
#endif
