#include "keyboardnotequeue.h"

KeyboardNoteQueue::KeyboardNoteQueue (std::function<void (Note)> onNoteToUse)
    : onNote (std::move (onNoteToUse))
{
    startTimer (drainIntervalMs);
}

KeyboardNoteQueue::~KeyboardNoteQueue()
{
    stopTimer();
}

bool KeyboardNoteQueue::push (Note note) noexcept
{
    const auto scope = fifo.write (1);

    if (scope.blockSize1 == 0)
    {
        numDropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    notes[(size_t) scope.startIndex1] = note;
    return true;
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

        onNote (note);
    }
}

void KeyboardNoteQueue::timerCallback()
{
    drain();
}
