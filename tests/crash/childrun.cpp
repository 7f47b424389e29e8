/*
 * Runs a program as a child process with stdin from /dev/null and stdout and stderr going to files
 * in a work folder, either spawned plainly or forked under ptrace. runChild polls waitpid every 10
 * ms, resumes a traced child whenever it stops, and kills it with SIGKILL once the timeout passes,
 * then reads both files into a ChildRun. ChildRun's methods read the stored wait status, which
 * stays empty when the child could not be started, was killed for running too long, or waitpid
 * failed. waitForLine polls a file in the same way until it holds a newline.
 */
#include "childrun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
    // Shared by the child's status checks and the file polling.
    constexpr auto pollInterval = std::chrono::milliseconds (10);

    // The pointers point into texts and stay valid only as long as it lives; the trailing null
    // ends the list as exec expects.
    std::vector<char*> toPointers (const std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;

        for (const auto& text : texts)
            pointers.push_back (const_cast<char*> (text.c_str()));

        pointers.push_back (nullptr);
        return pointers;
    }

    pid_t startPlain (std::vector<char*>& argv, std::vector<char*>& envp,
                      const std::filesystem::path& outputFile, const std::filesystem::path& errorFile)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The output files are truncated and made readable by the owner only.
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        pid_t pid = 0;
        // argv[0] is used as a path, with no search of PATH.
        const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        // -1 keeps a failed spawn apart from a real pid for runChild.
        return spawned == 0 ? pid : -1;
    }

    /** posix_spawn cannot ask to be traced, so this one forks; the child makes only
        async-signal-safe calls before its exec.
    */
    pid_t startTraced (std::vector<char*>& argv, std::vector<char*>& envp,
                       const std::filesystem::path& outputFile, const std::filesystem::path& errorFile)
    {
        // O_CLOEXEC closes these copies at exec; the dup2 copies made in the child are not marked
        // close-on-exec, so the child keeps those.
        const auto input = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
        const auto output = ::open (outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const auto errors = ::open (errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A failed fork returns -1, which runChild treats as not started; the descriptors are
        // closed below either way.
        const auto pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (input, STDIN_FILENO);
            ::dup2 (output, STDOUT_FILENO);
            ::dup2 (errors, STDERR_FILENO);
            ::ptrace (PTRACE_TRACEME, 0, nullptr, nullptr);
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }

        for (auto descriptor : { input, output, errors })
            ::close (descriptor);

        return pid;
    }
}

// Without a status, as after a kill or a failed start, this is false.
bool ChildRun::diedBySignal (int signalNumber) const
{
    return status && WIFSIGNALED (*status) && WTERMSIG (*status) == signalNumber;
}

bool ChildRun::exitedWith (int code) const
{
    return status && WIFEXITED (*status) && WEXITSTATUS (*status) == code;
}

std::string ChildRun::describe() const
{
    std::string text;

    if (! status)
        text = "did not finish";
    else if (WIFSIGNALED (*status))
        text = "killed by signal " + std::to_string (WTERMSIG (*status));
    else if (WIFEXITED (*status))
        text = "exited with code " + std::to_string (WEXITSTATUS (*status));

    // The status text comes first and both outputs follow, each under its own heading.
    return text + "\n--- stdout:\n" + output + "--- stderr:\n" + errors;
}

ChildRun runChild (const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment,
                   const std::filesystem::path& workFolder,
                   std::chrono::seconds timeout,
                   Tracing tracing)
{
    // Fixed names: a later run in the same folder overwrites these files.
    const auto outputFile = workFolder / "child.out";
    const auto errorFile = workFolder / "child.err";

    auto argv = toPointers (arguments);
    auto envp = toPointers (environment);

    ChildRun run;
    const auto pid = tracing == Tracing::asDebugger
                         ? startTraced (argv, envp, outputFile, errorFile)
                         : startPlain (argv, envp, outputFile, errorFile);

    if (pid <= 0)
    {
        run.errors = "could not start " + arguments.front() + "\n";
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;

    for (;;)
    {
        int status = 0;
        // WNOHANG returns 0 at once while the child still runs, so the deadline below is checked
        // on every pass.
        const auto waited = ::waitpid (pid, &status, WNOHANG);

        if (waited == pid && WIFSTOPPED (status))
        {
            // Only a traced child stops: go on, handing over the signal that stopped it
            // except the trap of its exec.
            const auto signalNumber = WSTOPSIG (status);
            ::ptrace (PTRACE_CONT, pid, nullptr, signalNumber == SIGTRAP ? 0 : signalNumber);
            // Loop without sleeping, so the next stop or the exit is handled at once.
            continue;
        }

        if (waited == pid)
        {
            run.status = status;
            break;
        }

        // EINTR only retries; any other error stops waiting and leaves the status empty.
        if (waited < 0 && errno != EINTR)
            break;

        // Past the deadline the child is killed and reaped but its status is not kept, so describe
        // reports it as not finished.
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            break;
        }

        std::this_thread::sleep_for (pollInterval);
    }

    run.output = readWholeFile (outputFile);
    run.errors += readWholeFile (errorFile);
    return run;
}

// A file that cannot be opened gives an empty string.
std::string readWholeFile (const std::filesystem::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

bool waitForLine (const std::filesystem::path& file, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    // Rereads the whole file on each pass; a missing file reads as empty and keeps the wait going.
    while (readWholeFile (file).find ('\n') == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (pollInterval);
    }

    return true;
}
