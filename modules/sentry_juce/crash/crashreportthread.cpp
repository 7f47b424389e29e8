/*
 * Lets a signal handler run a report on a thread with a normal stack: reportAndWait stores the
 * dump path and posts reportRequested, the loop in run wakes, reports it and posts reportFinished,
 * which the caller awaits until its deadline.
 */
#include "crashreportthread.h"

#include <cerrno>
#include <ctime>

CrashReportThread::CrashReportThread (Report reportToRun)
    : report (std::move (reportToRun))
{
    sem_init (&reportRequested, 0, 0);
    sem_init (&reportFinished, 0, 0);
    worker.startThread();
}

CrashReportThread::~CrashReportThread()
{
    worker.signalThreadShouldExit();
    // Wakes the loop blocked in sem_wait so that it sees the exit flag and returns.
    sem_post (&reportRequested);
    worker.stopThread (5000);

    sem_destroy (&reportFinished);
    sem_destroy (&reportRequested);
}

bool CrashReportThread::reportAndWait (const char* dumpPath, int timeoutSeconds) noexcept
{
    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutSeconds;

    dumpToReport.store (dumpPath);
    sem_post (&reportRequested);

    while (sem_clockwait (&reportFinished, CLOCK_MONOTONIC, &deadline) != 0)
        if (errno != EINTR)
            return false;

    return true;
}

void CrashReportThread::run()
{
    for (;;)
    {
        while (sem_wait (&reportRequested) != 0)
        {
        }

        if (worker.threadShouldExit())
            return;

        report (dumpToReport.load());
        sem_post (&reportFinished);
    }
}
