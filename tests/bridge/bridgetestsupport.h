#pragma once

#include "../support/messagepump.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <functional>
#include <ostream>

#include <vector>

namespace bridgetests
{

//==============================================================================
/** Collects every line written to the log while it exists. */
class LogCapture : private juce::Logger
{
public:
    LogCapture();
    ~LogCapture() override;

    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override;

    juce::Logger* const previousLogger;
};

//==============================================================================
/** Records the note-ons and note-offs of a keyboard state. */
class NoteRecorder : private juce::MidiKeyboardState::Listener
{
public:
    struct Event
    {
        bool isNoteOn;
        int channel, note;
        float velocity;

        bool operator== (const Event& other) const;
    };

    /** The events that a sound request sends: on MIDI channel 1. */
    static Event noteOn (int note, float velocity)   { return { true, 1, note, velocity }; }
    static Event noteOff (int note, float velocity)  { return { false, 1, note, velocity }; }

    explicit NoteRecorder (juce::MidiKeyboardState&);
    ~NoteRecorder() override;

    std::vector<Event> events;

private:
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    juce::MidiKeyboardState& state;
};

void PrintTo (const NoteRecorder::Event&, std::ostream*);

//==============================================================================
/** Puts the recording stand-in for xdg-open first on PATH while it exists. */
class DefaultBrowserStandIn
{
public:
    DefaultBrowserStandIn();
    ~DefaultBrowserStandIn();

    /** Waits until every process started since the last call has ended, then returns the
        calls that the stand-in recorded meanwhile, one line per call: the number of
        arguments, then each argument in <>.
    */
    juce::StringArray takeCalls();

private:
    juce::TemporaryFile record;
    juce::String previousPath;
};

//==============================================================================
using testsupport::pumpMessagesUntil;
using testsupport::pumpMessagesFor;

} // namespace bridgetests
