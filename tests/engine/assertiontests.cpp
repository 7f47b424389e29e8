/*
 * Tests the failed-assertion support: the failed_assertion exception's message, the Sentry hook
 * that logs a failed check and keeps it as a pending message, the SENTRY_ASSERT macro and the
 * lifetime of the Sentry singleton. CapturingLogger makes itself JUCE's current logger for its
 * lifetime so that a test sees what the hook logs. SentryFixture deletes the singleton after each
 * test, so no pending message carries over. The last test forks a child and traces it with ptrace
 * to stand in for a debugger.
 */
#include <sentry_juce/sentry_juce.h>
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** Catches what the library logs while it is alive. */
    struct CapturingLogger : juce::Logger
    {
        CapturingLogger()     { previous = juce::Logger::getCurrentLogger(); juce::Logger::setCurrentLogger (this); }
        // Restores the logger found at construction, so nested loggers must be destroyed in the
        // reverse order of their construction.
        ~CapturingLogger()    { juce::Logger::setCurrentLogger (previous); }

        void logMessage (const juce::String& message) override  { lines.add (message); }

        juce::StringArray lines;
        juce::Logger* previous = nullptr;
    };

    struct SentryFixture : testing::Test
    {
        void TearDown() override    { delete Sentry::getInstance(); }
    };

    int failingLambdaLine = 0;

    void failInsideALambda()
    {
        // __LINE__ is taken on the same line as the check, so it equals the line the macro
        // reports.
        [] { failingLambdaLine = __LINE__; SENTRY_ASSERT (1 + 1 == 3); }();
    }
}

TEST (FailedAssertion, MessageNamesExpressionPathAndLine)
{
    const struct { const char* expression; const char* file; int line; const char* message; } cases[] {
        { "a != b", "x/y", 7, "Failed assertion 'a != b' in x/y:7" },
        { "false", "/src/dsp/p.cpp", 0, "Failed assertion 'false' in /src/dsp/p.cpp:0" },
        { "mis", "p.cpp", -12, "Failed assertion 'mis' in p.cpp:-12" },
        { "", "", 1, "Failed assertion '' in :1" },
    };

    for (const auto& c : cases)
    {
        // The exception's message keeps its inputs verbatim: a path with folders, a zero or
        // negative line and empty strings, e.g. "x/y" and 7 give "in x/y:7".
        const failed_assertion error (c.expression, c.file, c.line);
        EXPECT_STREQ (error.what(), c.message);

        const failed_assertion copy (error);
        EXPECT_STREQ (copy.what(), c.message);

        const std::logic_error& base = error;
        EXPECT_STREQ (base.what(), c.message);
    }
}

TEST_F (SentryFixture, HookLogsAndKeepsTheCheckWithoutFolders)
{
    // The hook's message differs from the exception's: it says "Failed Assertion" and keeps only
    // the file name, so a full path ending in quorzelpluginprocessor.cpp becomes just that name.
    const struct { const char* expression; const char* file; int line; const char* message; } cases[] {
        { "a != b", "x/y", 7, "Failed Assertion 'a != b' in y:7" },
        { "p", "/home/dev/quorzel/source/dsp/quorzelpluginprocessor.cpp", 68,
          "Failed Assertion 'p' in quorzelpluginprocessor.cpp:68" },
        // The placeholder inside the inserted text is not replaced again.
        { "s == \"%(expression)s\"", "f.cpp", 3, "Failed Assertion 's == \"%(expression)s\"' in f.cpp:3" },
        { "x", "f.cpp", -1, "Failed Assertion 'x' in f.cpp:-1" },
    };

    for (const auto& c : cases)
    {
        CapturingLogger logger;
        Sentry::onFailedAssertion (c.expression, c.file, c.line, "someFunction");

        EXPECT_EQ (logger.lines, juce::StringArray (c.message));
        EXPECT_EQ (Sentry::takePendingMessage(), c.message);
        // The pending message is handed over once; a second take returns empty.
        EXPECT_EQ (Sentry::takePendingMessage(), juce::String());
    }
}

TEST_F (SentryFixture, MacroThrowsAfterTheHookAndTheLastCheckWins)
{
    CapturingLogger logger;

    EXPECT_THROW (SENTRY_ASSERT (2 < 1), failed_assertion);

    try
    {
        failInsideALambda();
        FAIL() << "no exception";
    }
    catch (const failed_assertion& e)
    {
        // The exception carries the full __FILE__ path, while the logged and pending messages keep
        // only the file name; the pending message is that of the latest failure.
        EXPECT_EQ (std::string (e.what()), std::string ("Failed assertion '1 + 1 == 3' in ") + __FILE__ + ":"
                                               + std::to_string (failingLambdaLine));
    }

    const auto expected = "Failed Assertion '1 + 1 == 3' in assertiontests.cpp:" + juce::String (failingLambdaLine);
    ASSERT_EQ (logger.lines.size(), 2);
    EXPECT_TRUE (logger.lines[0].startsWith ("Failed Assertion '2 < 1' in assertiontests.cpp:"));
    EXPECT_EQ (logger.lines[1], expected);
    EXPECT_EQ (Sentry::takePendingMessage(), expected);
}

TEST_F (SentryFixture, PassingCheckEvaluatesOnceAndDoesNothing)
{
    CapturingLogger logger;
    int evaluations = 0;

    // The increment makes the check fail if the macro evaluated its expression twice.
    EXPECT_NO_THROW (SENTRY_ASSERT (++evaluations == 1));
    EXPECT_EQ (evaluations, 1);
    EXPECT_TRUE (logger.lines.isEmpty());
    EXPECT_TRUE (Sentry::takePendingMessage().isEmpty());
}

TEST_F (SentryFixture, InstanceLivesUntilDeletedAndIsThenBuiltAnew)
{
    auto* first = Sentry::getInstance();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (Sentry::getInstance(), first);

    Sentry::onFailedAssertion ("old", "f.cpp", 1, {});
    delete first;

    auto* second = Sentry::getInstance();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (Sentry::getInstance(), second);

    // The new object starts without the old one's message.
    EXPECT_TRUE (Sentry::takePendingMessage().isEmpty());
}

TEST_F (SentryFixture, ConcurrentFirstUseBuildsOneObject)
{
    // Starting with no instance makes all eight threads race to build the first one.
    delete Sentry::getInstance();

    std::vector<std::thread> threads;
    std::vector<Sentry*> seen (8, nullptr);

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = Sentry::getInstance(); });

    for (auto& t : threads)
        t.join();

    for (auto* s : seen)
        EXPECT_EQ (s, seen.front());
}

// A check that fails under a debugger breaks into it, skips the hook and still throws.
TEST_F (SentryFixture, UnderADebuggerBreaksThenThrowsWithoutTheHook)
{
    Sentry::getInstance();

    // The pipe holds the child back until the parent has attached, so juce_isRunningUnderDebugger
    // sees a tracer.
    int go[2];
    ASSERT_EQ (pipe (go), 0);

    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        char byte;
        close (go[1]);

        if (read (go[0], &byte, 1) != 1)
            _exit (10);

        if (! juce::juce_isRunningUnderDebugger())
            _exit (11);

        CapturingLogger logger;
        bool thrown = false;

        try { SENTRY_ASSERT (false); } catch (const failed_assertion&) { thrown = true; }

        // Each exit code names the first expectation that failed: 10 no go byte, 11 no debugger
        // seen, 12 no throw, 13 the hook logged, 14 a message pending; 0 means all held.
        _exit (! thrown ? 12 : ! logger.lines.isEmpty() ? 13 : Sentry::takePendingMessage().isNotEmpty() ? 14 : 0);
    }

    close (go[0]);

    // PTRACE_SEIZE attaches without stopping the child; when it is refused the child is killed and
    // reaped before the skip.
    if (ptrace (PTRACE_SEIZE, child, nullptr, nullptr) != 0)
    {
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
        close (go[1]);
        GTEST_SKIP() << "ptrace is not permitted here";
    }

    ASSERT_EQ (write (go[1], "g", 1), 1);
    close (go[1]);

    bool trapped = false;
    int status = 0;

    for (;;)
    {
        ASSERT_EQ (waitpid (child, &status, 0), child);

        if (WIFEXITED (status) || WIFSIGNALED (status))
            break;

        if (WIFSTOPPED (status))
        {
            // Swallow the trap as a debugger's "continue" would.
            const auto signal = WSTOPSIG (status);
            trapped = trapped || signal == SIGTRAP;
            // Continuing with 0 drops the SIGTRAP, as a debugger's continue does; any other stop
            // signal is passed on to the child.
            ptrace (PTRACE_CONT, child, nullptr, (void*) (intptr_t) (signal == SIGTRAP ? 0 : signal));
        }
    }

    EXPECT_TRUE (trapped);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
