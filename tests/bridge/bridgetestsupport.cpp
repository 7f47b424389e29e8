#include "bridgetestsupport.h"

#include <webview/WebViewComponent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace juce
{
    // JUCE's Linux message loop: dispatches one pending message, or returns false if none.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace bridgetests
{

//==============================================================================
LogCapture::LogCapture()
    : previousLogger (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

LogCapture::~LogCapture()
{
    juce::Logger::setCurrentLogger (previousLogger);
}

void LogCapture::logMessage (const juce::String& message)
{
    lines.add (message);
}

//==============================================================================
NoteRecorder::NoteRecorder (juce::MidiKeyboardState& stateToWatch)
    : state (stateToWatch)
{
    state.addListener (this);
}

NoteRecorder::~NoteRecorder()
{
    state.removeListener (this);
}

void NoteRecorder::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    events.push_back ({ true, channel, note, velocity });
}

void NoteRecorder::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    events.push_back ({ false, channel, note, velocity });
}

//==============================================================================
namespace
{
    /** Children of this process other than the web view's helper: the launched openers. */
    std::vector<pid_t> launchedProcesses()
    {
        // The kernel keeps the first 15 characters of a command's name.
        const auto helperName = juce::String (webview::WebViewComponent::helperExecutableName).substring (0, 15);
        std::vector<pid_t> result;

        if (auto* dir = opendir ("/proc"))
        {
            while (auto* entry = readdir (dir))
            {
                const auto pid = std::atoi (entry->d_name);

                if (pid <= 0)
                    continue;

                std::ifstream stat ("/proc/" + std::string (entry->d_name) + "/stat");
                std::string line;

                if (! std::getline (stat, line))
                    continue;

                // "pid (name) state parent ..."; the name may hold spaces and brackets.
                const auto open = line.find ('('), close = line.rfind (')');

                if (open == std::string::npos || close == std::string::npos || close < open)
                    continue;

                const auto name = line.substr (open + 1, close - open - 1);
                char state = 0;
                pid_t parent = 0;
                std::istringstream (line.substr (close + 2)) >> state >> parent;

                if (parent == getpid() && juce::String (name) != helperName)
                    result.push_back (pid);
            }

            closedir (dir);
        }

        return result;
    }
}

DefaultBrowserStandIn::DefaultBrowserStandIn()
    : record (".record"),
      previousPath (std::getenv ("PATH"))
{
    const auto standInFolder = juce::File (QUORZEL_TEST_FIXTURES_DIR).getChildFile ("xdgopen");
    setenv ("PATH", (standInFolder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    setenv ("QUORZEL_XDG_OPEN_RECORD", record.getFile().getFullPathName().toRawUTF8(), 1);
}

DefaultBrowserStandIn::~DefaultBrowserStandIn()
{
    takeCalls();
    unsetenv ("QUORZEL_XDG_OPEN_RECORD");
    setenv ("PATH", previousPath.toRawUTF8(), 1);
}

juce::StringArray DefaultBrowserStandIn::takeCalls()
{
    // Each launch has forked before pageAboutToLoad returned, so every opener of the
    // calls so far is a child now; reap each once it has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    for (auto running = launchedProcesses(); ! running.empty(); running = launchedProcesses())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << running.size() << " launched process(es) did not end";
            break;
        }

        for (auto pid : running)
            waitpid (pid, nullptr, WNOHANG);

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    juce::StringArray calls;
    calls.addLines (record.getFile().loadFileAsString());
    calls.removeEmptyStrings();
    record.getFile().replaceWithText ({});
    return calls;
}

//==============================================================================
bool pumpMessagesUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

void pumpMessagesFor (std::chrono::milliseconds duration)
{
    pumpMessagesUntil ([] { return false; }, duration);
}

} // namespace bridgetests
