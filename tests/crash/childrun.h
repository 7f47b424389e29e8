#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/** What a child process left behind. */
struct ChildRun
{
    /** The wait status, or nothing when it could not be started or had to be killed. */
    std::optional<int> status;
    std::string output;     // stdout
    std::string errors;     // stderr

    bool diedBySignal (int signalNumber) const;
    bool exitedWith (int code) const;
    std::string describe() const;
};

/** How a child is started. */
enum class Tracing
{
    none,
    /** This process traces the child as a debugger would, passing every signal on. */
    asDebugger
};

/** Runs a program with exactly the given environment ("NAME=value" entries), stdin from
    /dev/null and its output kept in files of workFolder, and waits at most `timeout`; a child
    still running then is killed.
*/
ChildRun runChild (const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment,
                   const std::filesystem::path& workFolder,
                   std::chrono::seconds timeout,
                   Tracing tracing = Tracing::none);

std::string readWholeFile (const std::filesystem::path& file);

/** Waits until the file exists and holds at least one complete line, at most `timeout`. */
bool waitForLine (const std::filesystem::path& file, std::chrono::seconds timeout);
