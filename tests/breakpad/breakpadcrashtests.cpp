// Crashes a child process that runs Breakpad's in-process handler, then reads what it left
// behind with the prebuilt Breakpad tools.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn, so the crash child and every Breakpad tool run with this test's
// environment.
extern char** environ;

namespace
{
    namespace fs = std::filesystem;

    // Limits for runProgram: 30 s for the crash child and 60 s for each Breakpad tool; a process
    // still running past its limit is killed and the test fails.
    constexpr auto crashTimeout = std::chrono::seconds (30);
    constexpr auto toolTimeout = std::chrono::seconds (60);

    // Reads the whole file as bytes; a file that cannot be opened gives an empty string rather
    // than an error, so callers see empty output instead of a throw.
    std::string readFile (const fs::path& file)
    {
        std::ifstream stream (file, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // Splits on '\n'; a last line without a newline is kept, and a trailing newline adds no empty
    // line.
    std::vector<std::string> splitLines (const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream stream (text);

        for (std::string line; std::getline (stream, line);)
            lines.push_back (line);

        return lines;
    }

    // Splits on '|', the separator of minidump_stackwalk -m; "a||b" gives an empty middle field,
    // but "a|b|" gives only {"a", "b"}, with no trailing empty field.
    std::vector<std::string> splitFields (const std::string& line)
    {
        std::vector<std::string> fields;
        std::istringstream stream (line);

        for (std::string field; std::getline (stream, field, '|');)
            fields.push_back (field);

        return fields;
    }

    // Only entries directly in the folder with the extension ".dmp"; their order is that of
    // directory_iterator, which is unspecified, and a missing folder throws.
    std::vector<fs::path> findDumps (const fs::path& folder)
    {
        std::vector<fs::path> dumps;

        for (const auto& entry : fs::directory_iterator (folder))
            if (entry.path().extension() == ".dmp")
                dumps.push_back (entry.path());

        return dumps;
    }

    // Runs a program with stdout and stderr sent to files and waits for it, at most `timeout`.
    // Returns the wait status, or nothing if it could not be started or had to be killed.
    std::optional<int> runProgram (const std::vector<std::string>& arguments,
                                   const fs::path& stdoutFile,
                                   const fs::path& stderrFile,
                                   std::chrono::seconds timeout)
    {
        // The pointers point into the strings of `arguments`, which must outlive the spawn; the
        // list ends with nullptr as exec requires.
        std::vector<char*> argv;

        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));

        argv.push_back (nullptr);

        // stdin comes from /dev/null, so the program cannot wait on input; stdout and stderr are
        // truncated, so each run's files hold only that run's output.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, stdoutFile.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, stderrFile.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);

        pid_t pid = 0;
        // posix_spawn does no PATH search, so argv[0] must be a path; it returns an error number
        // instead of setting errno.
        const auto spawnResult = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);

        // spawnResult is an errno value, which is why it goes to strerror directly.
        if (spawnResult != 0)
        {
            ADD_FAILURE() << "could not start " << arguments.front() << ": " << std::strerror (spawnResult);
            return std::nullopt;
        }

        const auto deadline = std::chrono::steady_clock::now() + timeout;

        // Polls every 5 ms with WNOHANG rather than blocking, so the deadline can be checked; a
        // waitpid interrupted by EINTR is simply tried again.
        for (;;)
        {
            int status = 0;
            const auto waited = ::waitpid (pid, &status, WNOHANG);

            if (waited == pid)
                return status;

            if (waited < 0 && errno != EINTR)
            {
                ADD_FAILURE() << "waitpid failed: " << std::strerror (errno);
                return std::nullopt;
            }

            // Past the deadline the program is killed, then reaped with a blocking waitpid so it
            // leaves no zombie; the status is dropped and nothing is returned.
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                ADD_FAILURE() << arguments.front() << " did not finish within " << timeout.count() << " s";
                return std::nullopt;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // True only for death by SIGSEGV itself; a handler that exits with a code instead does not
    // count.
    bool diedBySegv (int status)
    {
        return WIFSIGNALED (status) && WTERMSIG (status) == SIGSEGV;
    }

    // Text for failure messages, e.g. "killed by signal 11" or "exited with code 1"; other
    // statuses, such as stopped ones, print the raw number.
    std::string describeStatus (int status)
    {
        if (WIFSIGNALED (status))
            return "killed by signal " + std::to_string (WTERMSIG (status));

        if (WIFEXITED (status))
            return "exited with code " + std::to_string (WEXITSTATUS (status));

        return "wait status " + std::to_string (status);
    }
}

//==============================================================================
class BreakpadCrashTest : public ::testing::Test
{
protected:
    // mkdtemp fills in the XXXXXX in place, so afterwards the buffer of `pattern` holds the
    // created folder's path; a failed ASSERT here stops the test before its body runs.
    void SetUp() override
    {
        auto pattern = (fs::temp_directory_path() / "quorzel-breakpad-XXXXXX").string();
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr) << std::strerror (errno);
        workFolder = pattern;
        dumpFolder = workFolder / "dumps";
        fs::create_directory (dumpFolder);
    }

    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all (workFolder, ignored);
    }

    struct ChildRun
    {
        int status = 0;
        std::string output;
    };

    // The child gets the dump folder, "claim" or "decline", and optionally "previous"; if it could
    // not be run, status 0 stands in, which diedBySegv rejects, so the test fails instead of
    // reading an empty optional.
    ChildRun crashChild (bool claim, bool withPreviousHandler)
    {
        std::vector<std::string> arguments { CRASH_CHILD_PATH, dumpFolder.string(), claim ? "claim" : "decline" };

        if (withPreviousHandler)
            arguments.emplace_back ("previous");

        const auto status = runProgram (arguments, workFolder / "child.out", workFolder / "child.err", crashTimeout);
        EXPECT_TRUE (status.has_value());
        return { status.value_or (0), readFile (workFolder / "child.out") };
    }

    // minidump_stackwalk's machine-readable output for the dump, with symbols when a folder is given.
    std::vector<std::string> stackwalk (const fs::path& dump, const fs::path& symbolFolder = {})
    {
        // -m asks for the '|'-separated output; a symbol folder goes after the dump as a further
        // argument.
        std::vector<std::string> arguments { MINIDUMP_STACKWALK_PATH, "-m", dump.string() };

        if (! symbolFolder.empty())
            arguments.push_back (symbolFolder.string());

        const auto status = runProgram (arguments, workFolder / "stackwalk.out", workFolder / "stackwalk.err", toolTimeout);
        // The tool's stderr is attached to the failure; whatever stdout holds is still returned.
        EXPECT_TRUE (status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
            << readFile (workFolder / "stackwalk.err");
        return splitLines (readFile (workFolder / "stackwalk.out"));
    }

    fs::path workFolder, dumpFolder;
};

namespace
{
    // "Crash|<reason>|<address>|<thread>" of minidump_stackwalk -m.
    std::vector<std::string> findCrashFields (const std::vector<std::string>& lines)
    {
        // rfind (…, 0) == 0 is a prefix test; the first "Crash|" line wins, and no match gives an
        // empty vector that the callers' size checks catch.
        for (const auto& line : lines)
            if (line.rfind ("Crash|", 0) == 0)
                return splitFields (line);

        return {};
    }
}

//==============================================================================
struct CrashCase
{
    // Used as the test name suffix and by PrintTo.
    const char* name;
    bool filterClaims;
    bool previousHandler;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo (const CrashCase& crashCase, std::ostream* stream)
{
    *stream << crashCase.name;
}

// Gives the parameterised cases the same child runner and temporary folders as the plain tests.
class BreakpadFilterTest : public BreakpadCrashTest,
                           public ::testing::WithParamInterface<CrashCase>
{
};

TEST_P (BreakpadFilterTest, FilterDecidesWhoHandlesTheCrash)
{
    const auto& crashCase = GetParam();
    const auto run = crashChild (crashCase.filterClaims, crashCase.previousHandler);

    // Either way the process ends by the original signal, as the host would see it.
    EXPECT_TRUE (diedBySegv (run.status)) << describeStatus (run.status) << "\n" << run.output;
    EXPECT_NE (run.output.find (crashCase.filterClaims ? "filter claimed" : "filter declined"), std::string::npos)
        << run.output;

    // A claimed crash is Breakpad's alone; a declined one is handed back to whoever was there before.
    const bool previousShouldRun = crashCase.previousHandler && ! crashCase.filterClaims;
    // E.g. DeclinedToPreviousHandler (previous, declines) expects the message, while
    // ClaimedOverPreviousHandler (previous, claims) expects it absent.
    EXPECT_EQ (run.output.find ("previous handler ran") != std::string::npos, previousShouldRun) << run.output;

    const auto dumps = findDumps (dumpFolder);

    // A declined crash must leave neither a dump file nor a "dump: " line from the callback.
    if (! crashCase.filterClaims)
    {
        EXPECT_TRUE (dumps.empty());
        EXPECT_EQ (run.output.find ("dump: "), std::string::npos) << run.output;
        return;
    }

    // Exactly one dump per claimed crash; a stray or missing file ends the case here.
    ASSERT_EQ (dumps.size(), 1u);
    const auto& dump = dumps.front();

    // The callback is told the file's path; the name is a fresh GUID in Breakpad's Linux layout
    // (8-4-4-8-8 hex digits).
    EXPECT_NE (run.output.find ("dump: " + dump.string() + "\n"), std::string::npos) << run.output;
    // Lowercase hex groups of 8, 4, 4, 8 and 8 digits, then ".dmp".
    EXPECT_TRUE (std::regex_match (dump.filename().string(),
                                   std::regex ("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{8}-[0-9a-f]{8}\\.dmp")))
        << dump.filename();
    // A dump file of zero bytes would mean the handler created the file but wrote nothing.
    EXPECT_GT (fs::file_size (dump), 0u);

    const auto crash = findCrashFields (stackwalk (dump));
    ASSERT_GE (crash.size(), 3u) << "no crash line in minidump_stackwalk's output";
    // The reason only has to start with SIGSEGV; stackwalk may add a detail after it.
    EXPECT_EQ (crash[1].rfind ("SIGSEGV", 0), 0u) << crash[1];
    EXPECT_EQ (crash[2], "0x0") << "the child wrote through a null pointer";
}

// Four cases cover every pairing of claim or decline with and without a previous handler; the
// lambda names each instance, e.g.
// Breakpad/BreakpadFilterTest.FilterDecidesWhoHandlesTheCrash/Claimed.
INSTANTIATE_TEST_SUITE_P (Breakpad,
                          BreakpadFilterTest,
                          ::testing::Values (CrashCase { "Claimed", true, false },
                                             CrashCase { "ClaimedOverPreviousHandler", true, true },
                                             CrashCase { "Declined", false, false },
                                             CrashCase { "DeclinedToPreviousHandler", false, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (BreakpadCrashTest, SymbolsFromDumpSymsNameTheCrashingFunction)
{
    const auto run = crashChild (true, false);
    ASSERT_TRUE (diedBySegv (run.status)) << describeStatus (run.status);

    const auto dumps = findDumps (dumpFolder);
    ASSERT_EQ (dumps.size(), 1u);

    // minidump_stackwalk looks symbols up as <folder>/<module>/<id>/<module>.sym; the id is on
    // the first line: "MODULE Linux x86_64 <id> <module>".
    const auto symbolFile = workFolder / "child.sym";
    // dump_syms writes the symbols to stdout, so they land straight in child.sym.
    const auto status = runProgram ({ DUMP_SYMS_PATH, CRASH_CHILD_PATH }, symbolFile, workFolder / "dump_syms.err", toolTimeout);
    ASSERT_TRUE (status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0)
        << readFile (workFolder / "dump_syms.err");

    std::istringstream header (readFile (symbolFile));
    std::string keyword, system, architecture, id, module;
    // Takes the first five whitespace-separated words of the file, which is its MODULE line.
    header >> keyword >> system >> architecture >> id >> module;
    ASSERT_EQ (keyword, "MODULE");

    const auto symbolFolder = workFolder / "symbols";
    // Builds <folder>/<module>/<id>/<module>.sym from the header's own module and id, so the
    // lookup matches the dump.
    fs::create_directories (symbolFolder / module / id);
    fs::copy_file (symbolFile, symbolFolder / module / id / (module + ".sym"));

    const auto lines = stackwalk (dumps.front(), symbolFolder);
    const auto crash = findCrashFields (lines);
    // Four fields are needed because crash[3], the crashing thread, picks the frames to look at.
    ASSERT_GE (crash.size(), 4u);

    // Frame lines: <thread>|<frame>|<module>|<function>|<file>|<line>|<offset>.
    const auto topFramePrefix = crash[3] + "|0|";
    // Stays empty if no line starts with "<thread>|0|", which the field count check below then
    // reports.
    std::string topFrame;

    // Keeps the last matching line; only one frame 0 per thread is expected.
    for (const auto& line : lines)
        if (line.rfind (topFramePrefix, 0) == 0)
            topFrame = line;

    const auto fields = splitFields (topFrame);
    ASSERT_GE (fields.size(), 4u) << "no top frame for the crashing thread";
    // Frame 0 must lie in the child's own module, and its function must be the one that wrote
    // through null, which shows the symbols were found and used.
    EXPECT_EQ (fields[2], module);
    EXPECT_NE (fields[3].find ("crashWithNullWrite"), std::string::npos) << topFrame;
}
