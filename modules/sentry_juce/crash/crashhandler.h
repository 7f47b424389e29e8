#pragma once

#include "crashreportthread.h"
#include "earliersignalhandlers.h"
#include "latersignalhandlers.h"
#include "minidumpwriterturn.h"

#include <client/linux/handler/exception_handler.h>

#include <string>

/** The in-process crash handler: Breakpad's, with a filter that keeps only the crashes that
    have a frame of this library on the crashed stack, and a report of each kept crash to the
    Sentry server (event, minidump and log file), followed by the crash-report page.

    A crash without a frame of ours is handed back to the handler that was installed before,
    normally the host's. Sentry::init makes one handler for the crash folder; it lives as long
    as the Sentry object. With a debugger attached when it is made, it installs nothing.

    The report thread is a base listed before Breakpad's, so that it exists before the signal
    handlers are installed and outlives them. So is the keeper of the handlers installed over
    ours, which puts them back after Breakpad has put back the ones it found, and the keeper of
    the handlers found before ours, which takes each crash that is not ours to them while ours
    stay installed for the next one. The turn between a crash's dump and a dump on request is
    one too, since the filter takes it.
*/
class CrashHandler : private CrashReportThread,
                     private LaterSignalHandlers,
                     private EarlierSignalHandlers,
                     private MinidumpWriterTurn,
                     public google_breakpad::ExceptionHandler
{
public:
    explicit CrashHandler (const juce::File& dumpDirectory);
    ~CrashHandler();

    /** A dump on request takes its turn here, so that it never runs alongside a crash's. */
    MinidumpWriterTurn& getMinidumpWriterTurn() noexcept    { return *this; }

private:
    /** Breakpad's filter: claims the crashes that are ours. Inside the signal handler. */
    static bool crashFilterCallback (void* context);

    /** Breakpad's minidump callback, inside the signal handler. The report runs on the
        handler's report thread while the crashed thread waits. Always true: the crash has
        been dealt with, and the process ends by its signal.
    */
    static bool minidumpWrittenCallback (const google_breakpad::MinidumpDescriptor& descriptor, void* context, bool succeeded);

    JUCE_DECLARE_NON_COPYABLE (CrashHandler)
};

/** Sends one crash report to the DSN's minidump endpoint and opens the crash-report page with
    the event id that the server replies with. Takes over the event.
*/
void sendCrashReport (sentry_value_t event, const juce::MemoryBlock& minidump);

/** The name of an exception type as reports show it: the typeid name, unchanged. */
std::string exceptionTypeName (const char* typeidName);
