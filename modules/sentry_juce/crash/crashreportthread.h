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
class CrashReportThread
{
public:
    /** Called on this thread with the path of the dump to report. */
    using Report = std::function<void (const char* dumpPath)>;

    explicit CrashReportThread (Report report);

    /** Ends the thread; it must not be reporting. */
    ~CrashReportThread();

    /** Hands a dump over and waits until it has been reported, at most timeoutSeconds.
        Safe to call from a signal handler. Returns false if the report did not end in time
        (it may be stuck on a lock that the crashed thread holds).
    */
    bool reportAndWait (const char* dumpPath, int timeoutSeconds) noexcept;

private:
    /** The thread itself: a member, not a base. It starts in this object's constructor, while
        the classes built on this one (the crash handler) are still being constructed, and a
        thread that is a base would read the object's type as it changes under it.
    */
    class Worker final : public juce::Thread
    {
    public:
        explicit Worker (CrashReportThread& ownerToRun)
            : juce::Thread ("Crash report"), owner (ownerToRun) {}

        void run() override     { owner.run(); }

    private:
        CrashReportThread& owner;
    };

    void run();

    const Report report;
    std::atomic<const char*> dumpToReport { nullptr };
    // POSIX semaphores: the one wake-up that a signal handler may post.
    sem_t reportRequested;
    sem_t reportFinished;
    Worker worker { *this };

    JUCE_DECLARE_NON_COPYABLE (CrashReportThread)
};
