// The queue that carries the keyboard state's notes to the message thread: order, a full queue,
// and the end of the queue.
#include <ui/keyboardnotequeue.h>

#include <messagepump.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
    using Note = KeyboardNoteQueue::Note;

    struct Received
    {
        std::vector<Note> notes;
        std::thread::id thread;

        std::function<void (Note)> recorder()
        {
            return [this] (Note note)
            {
                notes.push_back (note);
                thread = std::this_thread::get_id();
            };
        }
    };

    bool same (const std::vector<Note>& a, const std::vector<Note>& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                           [] (Note x, Note y) { return x.number == y.number && x.isNoteOn == y.isNoteOn; });
    }
}

TEST (KeyboardNoteQueue, HandsOnNotesFromTwoThreadsOnTheMessageThreadInTheOrderPlayed)
{
    Received received;
    KeyboardNoteQueue queue (received.recorder());

    // Writers take turns under a lock, as under the keyboard state's.
    std::mutex keyboardStateLock;
    std::vector<Note> played;

    const auto play = [&] (int first)
    {
        for (int i = first; i < first + 200; ++i)
        {
            const std::lock_guard<std::mutex> lock (keyboardStateLock);
            const Note note { i % 128, i % 2 == 0 };
            played.push_back (note);
            ASSERT_TRUE (queue.push (note));
        }
    };

    std::thread audioThread (play, 0);
    play (1000);
    audioThread.join();

    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return received.notes.size() == played.size(); }, 10s));
    EXPECT_TRUE (same (received.notes, played));
    EXPECT_EQ (received.thread, std::this_thread::get_id());
    EXPECT_EQ (queue.getNumDropped(), 0);
}

TEST (KeyboardNoteQueue, AFullQueueDropsTheNewestNotesAndCountsThem)
{
    Received received;
    KeyboardNoteQueue queue (received.recorder());

    std::vector<Note> kept;

    for (int i = 0; i < KeyboardNoteQueue::capacity; ++i)
    {
        kept.push_back ({ i % 128, i % 3 != 0 });
        ASSERT_TRUE (queue.push (kept.back())) << i;
    }

    EXPECT_FALSE (queue.push ({ 60, true }));
    EXPECT_FALSE (queue.push ({ 60, false }));
    EXPECT_EQ (queue.getNumDropped(), 2);

    queue.drain();
    EXPECT_TRUE (same (received.notes, kept));

    // Emptied, it takes notes again.
    EXPECT_TRUE (queue.push ({ 72, true }));
    queue.drain();
    ASSERT_EQ (received.notes.size(), kept.size() + 1);
    EXPECT_EQ (received.notes.back().number, 72);
    EXPECT_EQ (queue.getNumDropped(), 2);
}

TEST (KeyboardNoteQueue, NotesStillQueuedWhenItGoesAreNotHandedOn)
{
    Received received;

    {
        KeyboardNoteQueue queue (received.recorder());
        queue.push ({ 60, true });
    }

    testsupport::pumpMessagesFor (100ms);
    EXPECT_TRUE (received.notes.empty());
}
