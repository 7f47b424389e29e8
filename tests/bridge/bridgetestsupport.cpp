/*
 * Test helpers that each change some shared process state for their lifetime and restore it in
 * their destructor. LogCapture installs itself as JUCE's current logger and keeps every logged
 * line. NoteRecorder listens to a MidiKeyboardState and records each note-on and note-off in
 * arrival order; the events can be compared with == and printed by gtest through PrintTo.
 * DefaultBrowserStandIn puts the fixtures' xdgopen folder first on PATH and names a temporary
 * record file in an environment variable. Its takeCalls waits for launched child processes to end,
 * then reads and empties that file.
 */
#include "bridgetestsupport.h"

#include <webview/WebViewComponent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    // Puts back the logger found at construction. Nested captures must be destroyed in reverse
    // order, or a destroyed capture would be left as the current logger.
    juce::Logger::setCurrentLogger (previousLogger);
}

void LogCapture::logMessage (const juce::String& message)
{
    // Nothing is filtered: each writeToLog call adds one entry, so tests can compare the whole
    // log.
    lines.add (message);
}

//==============================================================================
NoteRecorder::NoteRecorder (juce::MidiKeyboardState& stateToWatch)
    : state (stateToWatch)
{
    // The state must outlive the recorder, because the destructor unregisters from it.
    state.addListener (this);
}

NoteRecorder::~NoteRecorder()
{
    state.removeListener (this);
}

void NoteRecorder::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    // Events are kept in the order the state reports them, so tests compare whole sequences such
    // as on, off, on, off.
    events.push_back ({ true, channel, note, velocity });
}

void NoteRecorder::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    events.push_back ({ false, channel, note, velocity });
}

// Velocity is compared exactly as a float, so an expected 0.8f matches only a velocity of exactly
// 0.8f.
bool NoteRecorder::Event::operator== (const Event& other) const
{
    return isNoteOn == other.isNoteOn && channel == other.channel && note == other.note && velocity == other.velocity;
}

// Used by gtest in failure messages, for example "note-on channel 1 note 48 velocity 0.8".
void PrintTo (const NoteRecorder::Event& event, std::ostream* os)
{
    *os << (event.isNoteOn ? "note-on" : "note-off") << " channel " << event.channel
        << " note " << event.note << " velocity " << event.velocity;
}

//==============================================================================
namespace
{
    /** Children of this process other than the web view's helper: the launched openers.
        Launches fork on the message thread, which is the main thread here.
    */
    std::vector<pid_t> launchedProcesses()
    {
        // Files under /proc have no size, so they are read as streams.
        const auto firstLineOf = [] (const std::string& path)
        {
            std::string line;
            // An unreadable path leaves the line empty, so a child whose /proc entry has gone is
            // not taken for the helper.
            std::getline (std::ifstream (path), line);
            return line;
        };

        const auto self = std::to_string (getpid());
        // This file lists only the children forked by the main thread, as space-separated pids.
        // That is why every launch must fork on the main thread to be seen here.
        std::istringstream children (firstLineOf ("/proc/" + self + "/task/" + self + "/children"));

        // The kernel keeps the first 15 characters of a command's name.
        const auto helperName = std::string (webview::WebViewComponent::helperExecutableName).substr (0, 15);
        std::vector<pid_t> result;

        // A child that has ended but has not been reaped is still listed, so it counts as running
        // until waitpid collects it.
        for (pid_t child; children >> child;)
            if (firstLineOf ("/proc/" + std::to_string (child) + "/comm") != helperName)
                result.push_back (child);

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
    // Openers started during the test are reaped before PATH and the variable are put back.
    takeCalls();
    unsetenv ("QUORZEL_XDG_OPEN_RECORD");
    setenv ("PATH", previousPath.toRawUTF8(), 1);
}

juce::StringArray DefaultBrowserStandIn::takeCalls()
{
    // Each launch has forked before pageAboutToLoad returned, so every opener of the
    // calls so far is a child now; reap each once it has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    // The list is re-read after each round. It becomes empty only once every opener has ended and
    // been reaped by the waitpid below.
    for (auto running = launchedProcesses(); ! running.empty(); running = launchedProcesses())
    {
        // After 10 seconds a still-running opener fails the test, but the record is read anyway.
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
    // One line per recorded call. Blank lines, such as one after a final newline, are dropped.
    calls.removeEmptyStrings();
    // Emptied, so the next call returns only calls made after this one.
    record.getFile().replaceWithText ({});
    return calls;
}

} // namespace bridgetests
