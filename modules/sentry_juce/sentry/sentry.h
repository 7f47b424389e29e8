#pragma once

class CrashHandler;

/** The library-wide crash-report object: log file, crash folder, crash handler, a one-thread
    pool for background work and the identity that every crash report carries.

    Reach it through getInstance(); JUCE deletes it when the framework shuts down, and the
    next getInstance() then builds a new one, with a new log file.
*/
class Sentry : private juce::DeletedAtShutdown
{
public:
    ~Sentry() override;

    /** Configures and starts crash reporting: the log file becomes JUCE's current logger,
        the crash folder and handler are set up, and the report scope is filled.

        Does nothing once a DSN has been stored, and nothing for an empty DSN. Runs once also
        when instances are created on several threads at once: the others wait until it is done.
        A null release stands for the product version.
    */
    void init (const char* dsn, const char* organisationSlug, const char* projectSlug, const char* release);

    /** The hook behind a failed SENTRY_ASSERT outside a debugger: logs the failed check and
        keeps it as the name of the next crash report.
    */
    static void onFailedAssertion (const juce::String& expression, const juce::String& file,
                                   int line, const juce::String& function);

    /** Sets the user of every report; empty texts are left out of it. */
    static void setUser (const juce::String& id, const juce::String& email,
                         const juce::String& ipAddress, const juce::String& username);

    /** Sets an extra value of every report. */
    static void setExtra (const char* key, int value);
    static void setExtra (const char* key, double value);
    static void setExtra (const char* key, bool value);
    static void setExtra (const char* key, const juce::String& value);
    static void setExtra (const char* key, const juce::StringArray& value);
    /** A string literal would otherwise silently become a bool. */
    static void setExtra (const char* key, const char* value) = delete;

    /** Sets a tag of every report. */
    void setTag (const char* key, const juce::String& value) const;

    /** The text written to the log file so far. */
    static juce::String getLogFileContents();

    /** Queues a job on the object's one thread; jobs run one at a time, in the order added.
        Does nothing while no object exists or once the object is being destroyed.

        bytesHeld is what the job keeps in memory until it has run; it counts towards the
        bounds that addDroppableBackgroundJob() keeps.
    */
    static void addBackgroundJob (std::function<void()> job, size_t bytesHeld = 0);

    /** Queues a job like addBackgroundJob(), unless maxWaitingJobs jobs already wait or run, or
        their bytes and this job's would pass maxWaitingBytes: then the job is dropped, one log
        line names what was dropped, and false is returned. The newest job gives way, so the
        jobs that wait keep their order.
    */
    static bool addDroppableBackgroundJob (std::function<void()> job, size_t bytesHeld,
                                           const juce::String& description);

    /** The bounds of addDroppableBackgroundJob(): a server that stalls must not make the
        reports that wait for it (each with its minidump) pile up without end.
    */
    static constexpr int maxWaitingJobs = 16;
    static constexpr size_t maxWaitingBytes = 16 * 1024 * 1024;

    /** Returns the last failed-check message and leaves it empty. */
    static juce::String takePendingMessage();

    /** Writes the crash-report page for an event into the crash folder and opens it. */
    static void showCrashReportPage (const juce::String& eventId);

    const std::string& getDsn() const noexcept    { return dsn; }

    //==============================================================================
    /*  Reports sent while the plug-in runs on: the event carries the calling thread's stack
        trace, the log as it stood at the call and the report scope; a minidump of the process
        and the log file follow it to the server as attachments. The event and the attachments
        go out later on the object's pool thread; while the reports that wait for the server
        reach the bounds of addDroppableBackgroundJob(), a new one is dropped.

        These calls block the calling thread while the dump is written, and every thread of the
        process is paused meanwhile: not for the audio thread. Before init they only log that
        nothing is captured.
    */

    /** Reports a message; an empty logger name is left out. */
    static void captureMessage (sentry_level_t level, const juce::String& message, const juce::String& logger = {});

    /** Reports an exception given as its type name and its text. */
    static void captureException (const std::string& type, const std::string& value);

    /** Reports an exception under its dynamic type's name and its what() text. */
    static void captureException (const std::exception& exception);

    /** Reports an event of the client library; takes over the caller's reference. */
    static void captureWithMinidump (sentry_value_t event);

    /** Writes a minidump of the process now and calls onWritten with its file, on this thread,
        before returning; the file is deleted when onWritten returns. onWritten gets an empty
        file when no dump could be written, or before init.
    */
    static void writeMinidump (const std::function<void (juce::File)>& onWritten);

    JUCE_DECLARE_SINGLETON (Sentry, false)

private:
    // Tests look at the members that otherwise only the crash road reads.
    friend struct SentryInspector;

    Sentry();

    std::unique_ptr<CrashHandler> createCrashHandler (const juce::File& dumpDirectory) const;
    void queueJob (std::function<void()> job, std::shared_ptr<PendingJobs::Place> place);

    // Before the pool: its jobs hold places in it until the pool has deleted them.
    PendingJobs pendingJobs { maxWaitingJobs, maxWaitingBytes };
    juce::ThreadPool threadPool { 1 };
    std::string dsn;
    juce::CriticalSection initLock;   // init checks and sets dsn under it
    std::unique_ptr<CrashHandler> crashHandler;
    juce::String pendingMessage;
    juce::String organisationSlug;
    juce::String projectSlug;
    juce::String userEmail;
    juce::String userName;
    juce::File crashDirectory;
    std::unique_ptr<juce::FileLogger> logger;

    // Marked by the destructor before it ends the jobs, so that no job is queued after that.
    juce::CriticalSection jobQueueLock;
    bool closing = false;
    // Two dumps at once would break each other's attachment to the threads.
    juce::CriticalSection minidumpLock;

    JUCE_DECLARE_NON_COPYABLE (Sentry)
};
