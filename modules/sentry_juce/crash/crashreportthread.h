#pragma once

#include <semaphore.h>

#include <atomic>
#include <functional>

/** A thread that waits, from the moment it is made, to report a crash for a signal handler.

    Breakpad calls its minidump callback inside the signal handler of the crashed thread, on a
    small alternate stack, where neither JUCE nor the HTTP client can run. The callback hands
    the dump over to this thread, which has a normal stack, and waits for it to finish.

    The thread is started up front because starting one allocates, and a crash inside the
    allocator would then hang the handler for good.
*/
class CrashReportThread : private juce::Thread
{
public:
    /** Called on this thread with the path of the dump to report. */
    using Report = std::function<void (const char* dumpPath)>;

    explicit CrashReportThread (Report report);

    /** Ends the thread; it must not be reporting. */
    ~CrashReportThread() override;

    /** Hands a dump over and waits until it has been reported, at most timeoutSeconds.
        Safe to call from a signal handler. Returns false if the report did not end in time
        (it may be stuck on a lock that the crashed thread holds).
    */
    bool reportAndWait (const char* dumpPath, int timeoutSeconds) noexcept;

private:
    void run() override;

    const Report report;
    std::atomic<const char*> dumpToReport { nullptr };
    // POSIX semaphores: the one wake-up that a signal handler may post.
    sem_t reportRequested;
    sem_t reportFinished;

    JUCE_DECLARE_NON_COPYABLE (CrashReportThread)
};
