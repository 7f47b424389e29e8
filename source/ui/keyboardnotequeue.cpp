#include "keyboardnotequeue.h"

KeyboardNoteQueue::KeyboardNoteQueue (std::function<void (Note)> onNoteToUse)
    : onNote (std::move (onNoteToUse))
{
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    startTimer (drainIntervalMs);
}

KeyboardNoteQueue::~KeyboardNoteQueue()
{
    stopTimer();
}

bool KeyboardNoteQueue::push (Note note) noexcept
{
    if (! juce::isPositiveAndBelow (note.number, numKeys))
    {
        if (fifo.getFreeSpace() > 0)
        {
            write (note);
            return true;
        }

        numDropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    auto& waiting = waitingNoteOffs[(size_t) note.number];

    // A note-off of this key that still waits goes first; the message thread may have taken it
    // already, in which case it has been handed on before anything queued from now on.
    const auto noteOffWaited = waiting.exchange (0, std::memory_order_acq_rel) != 0;

    if (fifo.getFreeSpace() >= (noteOffWaited ? 2 : 1))
    {
        if (noteOffWaited)
            write ({ note.number, false });

        write (note);
        return true;
    }

    if (! note.isNoteOn)
    {
        // One waiting note-off per key is enough: nothing of the key lies between the two.
        waiting.store (numWritten + 1, std::memory_order_release);
        return true;
    }

    // Held again: the note-off that waited is cancelled with this note-on.
    numDropped.fetch_add (1, std::memory_order_relaxed);
    return false;
}

void KeyboardNoteQueue::write (Note note) noexcept
{
    const auto scope = fifo.write (1);
    jassert (scope.blockSize1 == 1);
    notes[(size_t) scope.startIndex1] = note;
    ++numWritten;
}

int KeyboardNoteQueue::getNumDropped() const noexcept
{
    return numDropped.load (std::memory_order_relaxed);
}

void KeyboardNoteQueue::drain()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only the notes queued by now: a writer that keeps going cannot hold the message thread here.
    for (auto remaining = fifo.getNumReady(); remaining > 0; --remaining)
    {
        Note note;

        {
            const auto scope = fifo.read (1);
            note = notes[(size_t) scope.startIndex1];
        }

        ++numRead;
        onNote (note);
    }

    handOnWaitingNoteOffs();
}

void KeyboardNoteQueue::handOnWaitingNoteOffs()
{
    for (int key = 0; key < numKeys; ++key)
    {
        auto& waiting = waitingNoteOffs[(size_t) key];
        auto stamp = waiting.load (std::memory_order_acquire);

        // Its turn comes once the notes queued before it have been handed on. The writer may take
        // it back meanwhile, and then queues it itself.
        if (stamp != 0 && stamp - 1 <= numRead
             && waiting.compare_exchange_strong (stamp, 0, std::memory_order_acq_rel))
            onNote ({ key, false });
    }
}

void KeyboardNoteQueue::timerCallback()
{
    drain();
}
