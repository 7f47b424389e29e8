#pragma once

class CrashHandler;

/** The library-wide crash-report object: log file, crash folder, crash handler and the
    identity that every crash report carries.

    Reach it through getInstance(); JUCE deletes it when the framework shuts down, and the
    next getInstance() then builds a new one.
*/
class Sentry : private juce::DeletedAtShutdown
{
public:
    ~Sentry() override;

    /** Configures and starts crash reporting. Does nothing once a DSN has been stored.
        A null release stands for the product version.
    */
    void init (const char* dsn, const char* organisationSlug, const char* projectSlug, const char* release);

    /** The hook behind a failed SENTRY_ASSERT outside a debugger: logs the failed check and
        keeps it as the name of the next crash report.
    */
    static void onFailedAssertion (const juce::String& expression, const juce::String& file,
                                   int line, const juce::String& function);

    /** Returns the last failed-check message and leaves it empty. */
    static juce::String takePendingMessage();

    /** Writes the crash-report page for an event into the crash folder and opens it. */
    static void showCrashReportPage (const juce::String& eventId);

    const std::string& getDsn() const noexcept    { return dsn; }

    JUCE_DECLARE_SINGLETON (Sentry, false)

private:
    Sentry();

    juce::ThreadPool threadPool { 1 };
    std::string dsn;
    std::unique_ptr<CrashHandler> crashHandler;
    juce::String pendingMessage;
    juce::String organisationSlug;
    juce::String projectSlug;
    juce::String userEmail;
    juce::String userName;
    juce::File crashDirectory;
    std::unique_ptr<juce::FileLogger> logger;

    JUCE_DECLARE_NON_COPYABLE (Sentry)
};
