#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>

/** Carries the notes that a keyboard state reports, from whichever thread plays them, to the
    message thread, in the order they were played.

    push never allocates, locks or waits, so the audio thread can call it. It takes one writer at
    a time: a juce::MidiKeyboardState calls its listeners under its own lock, which keeps the
    audio thread and the message thread apart. A timer on the message thread hands the queued
    notes to onNote; nothing is handed on once the queue is destroyed.

    The queue holds the notes of a few blocks' worth of dense chords. When it is full the newest
    notes are dropped, and counted.
*/
class KeyboardNoteQueue : private juce::Timer
{
public:
    struct Note
    {
        int number;
        bool isNoteOn;
    };

    static constexpr int capacity = 1024;
    static constexpr int drainIntervalMs = 10;

    /** Starts the timer; call on the message thread. onNote runs there, once for each note. */
    explicit KeyboardNoteQueue (std::function<void (Note)> onNote);
    ~KeyboardNoteQueue() override;

    /** Queues a note; when the queue is full, drops and counts it and returns false. */
    bool push (Note note) noexcept;

    /** The notes dropped so far for want of room. */
    int getNumDropped() const noexcept;

    /** Hands the notes queued by now to onNote, oldest first; message thread only. */
    void drain();

private:
    void timerCallback() override;

    std::function<void (Note)> onNote;
    juce::AbstractFifo fifo { capacity + 1 }; // an AbstractFifo keeps one slot free
    std::array<Note, capacity + 1> notes {};
    std::atomic<int> numDropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (KeyboardNoteQueue)
};
