#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

/** Carries the notes that a keyboard state reports, from whichever thread plays them, to the
    message thread, in the order they were played.

    push never allocates, locks or waits, so the audio thread can call it. It takes one writer at
    a time: a juce::MidiKeyboardState calls its listeners under its own lock, which keeps the
    audio thread and the message thread apart. A timer on the message thread hands the queued
    notes to onNote; nothing is handed on once the queue is destroyed.

    The queue holds the notes of a few blocks' worth of dense chords. When it is full, a note-on
    is dropped and counted, but a note-off is never dropped: it waits, one per key, and is handed
    on as soon as every note played before it has been. So a key that was released ends released.
    The one exception keeps the key as the host has it: a note-on that finds no room cancels the
    note-off of its key that is still waiting, since the key is held again.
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

    /** Queues a note. When the queue is full, a note-off waits for room and true is returned;
        a note-on is dropped and counted, and false is returned.
    */
    bool push (Note note) noexcept;

    /** The note-ons dropped so far for want of room. */
    int getNumDropped() const noexcept;

    /** Hands the notes queued by now to onNote, oldest first, then the note-offs that waited
        and whose turn has come; message thread only.
    */
    void drain();

private:
    static constexpr int numKeys = 128;

    void timerCallback() override;
    void write (Note note) noexcept;
    void handOnWaitingNoteOffs();

    std::function<void (Note)> onNote;
    juce::AbstractFifo fifo { capacity + 1 }; // an AbstractFifo keeps one slot free
    std::array<Note, capacity + 1> notes {};

    // For each key, the note-off that found no room, as 1 + the number of notes queued before it
    // (which must all be handed on first), or 0 when none waits. The writer takes a waiting
    // note-off back into the queue before the next note of its key, so nothing of that key is
    // ever queued behind it.
    std::array<std::atomic<std::uint64_t>, numKeys> waitingNoteOffs {};
    std::uint64_t numWritten = 0; // the writer's
    std::uint64_t numRead = 0;    // the message thread's
    std::atomic<int> numDropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (KeyboardNoteQueue)
};
