// The queue that carries the keyboard state's notes to the message thread: order, a full queue,
// and the end of the queue.
#include <ui/keyboardnotequeue.h>

#include <messagepump.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
    using Note = KeyboardNoteQueue::Note;

    // Records every note the queue hands on, and the thread that handed on the last one. Tests use
    // this to check both the order and that delivery happens on the message thread.
    struct Received
    {
        std::vector<Note> notes;
        std::thread::id thread;

        // The recorder captures this, so the Received must outlive every call the queue makes to
        // it.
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
        // Only number and isNoteOn are compared, in order. The four-iterator std::equal also
        // returns false when the lengths differ.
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
            // Holding the lock across both the record and the push makes played's order the exact
            // order in which the queue received the notes.
            const std::lock_guard<std::mutex> lock (keyboardStateLock);
            // Notes alternate on and off with i's parity. For example, i = 1000 gives key 1000 %
            // 128 = 104 as a note-on.
            const Note note { i % 128, i % 2 == 0 };
            played.push_back (note);
            ASSERT_TRUE (queue.push (note));
        }
    };

    std::thread audioThread (play, 0);
    play (1000);
    audioThread.join();

    // Delivery is asynchronous, so messages are pumped until all 400 played notes have arrived, or
    // 10 s pass.
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return received.notes.size() == played.size(); }, 10s));
    EXPECT_TRUE (same (received.notes, played));
    // The main thread is the one pumping messages, so this shows that delivery happened on the
    // message thread.
    EXPECT_EQ (received.thread, std::this_thread::get_id());
    EXPECT_EQ (queue.getNumDropped(), 0);
}

namespace
{
    /** The keys held at the end of a run of notes. */
    std::vector<int> heldKeys (const std::vector<Note>& notes)
    {
        // The last note of each key decides whether that key is held.
        std::array<bool, 128> held {};

        for (const auto& note : notes)
            held[(size_t) note.number] = note.isNoteOn;

        std::vector<int> keys;

        for (int key = 0; key < 128; ++key)
            if (held[(size_t) key])
                keys.push_back (key);

        return keys;
    }

    /** Fills the queue with notes of key 0 that end released, and returns them. */
    std::vector<Note> fill (KeyboardNoteQueue& queue)
    {
        std::vector<Note> kept;

        // Pushes exactly capacity notes, alternating on and off and starting with on. The last
        // one, at i = capacity - 1, is a note-off when capacity is even.
        for (int i = 0; i < KeyboardNoteQueue::capacity; ++i)
        {
            kept.push_back ({ 0, i % 2 == 0 });
            EXPECT_TRUE (queue.push (kept.back())) << i;
        }

        return kept;
    }
}

TEST (KeyboardNoteQueue, AFullQueueDropsNoteOnsButHandsOnEachNoteOffAfterTheNotesBeforeIt)
{
    struct Case
    {
        const char* name;
        std::vector<Note> pushedWhenFull;
        std::vector<Note> handedOnAfterTheQueue;
        int dropped;
    };

    // When the queue is full, note-offs wait and are handed on after the queued notes, sorted by
    // key (60, 62, then 72). Two note-offs of one key collapse into one. A note-on that meets a
    // waiting note-off of its own key cancels the pair and counts as one drop.
    const Case cases[] =
    {
        { "a note-on is dropped",               { { 60, true } },                                  {},                           1 },
        { "a note-off waits",                   { { 60, false } },                                 { { 60, false } },            0 },
        { "note-offs of several keys wait",     { { 72, false }, { 60, false }, { 62, false } },   { { 60, false }, { 62, false }, { 72, false } }, 0 },
        { "two note-offs of a key are one",     { { 60, false }, { 60, false } },                  { { 60, false } },            0 },
        { "held again: the pair cancels",       { { 60, false }, { 60, true } },                   {},                           1 },
        { "held again and released",            { { 60, false }, { 60, true }, { 60, false } },    { { 60, false } },            1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Received received;
        KeyboardNoteQueue queue (received.recorder());
        auto expected = fill (queue);

        for (const auto& note : c.pushedWhenFull)
            EXPECT_EQ (queue.push (note), ! note.isNoteOn);

        EXPECT_EQ (queue.getNumDropped(), c.dropped);

        // drain hands notes on synchronously on the calling thread, which is why the check follows
        // without pumping.
        queue.drain();
        expected.insert (expected.end(), c.handedOnAfterTheQueue.begin(), c.handedOnAfterTheQueue.end());
        EXPECT_TRUE (same (received.notes, expected));

        // Emptied, it takes notes again, and nothing more waits.
        EXPECT_TRUE (queue.push ({ 74, true }));
        // Exactly one more note arrives, which shows that no waiting note-off was left behind to
        // trail it.
        queue.drain();
        ASSERT_EQ (received.notes.size(), expected.size() + 1);
        EXPECT_EQ (received.notes.back().number, 74);
    }
}

TEST (KeyboardNoteQueue, AWaitingNoteOffIsHandedOnBeforeTheNextNoteOfItsKey)
{
    Received received;
    KeyboardNoteQueue queue (received.recorder());
    auto expected = fill (queue);

    // Pressed before the queue filled up, released while it is full.
    EXPECT_TRUE (queue.push ({ 60, false }));

    // Room again for the next press: the release comes first.
    queue.drain();
    // The release that waited is handed on before this press, so key 60 ends held, just as it was
    // played.
    EXPECT_TRUE (queue.push ({ 60, true }));
    queue.drain();

    expected.insert (expected.end(), { { 60, false }, { 60, true } });
    EXPECT_TRUE (same (received.notes, expected));
    EXPECT_EQ (heldKeys (received.notes), std::vector<int> { 60 });
}

TEST (KeyboardNoteQueue, NoKeyThatWasReleasedEndsHeldWhateverTheMessageThreadsPace)
{
    // A writer far faster than the reader, whose pauses vary, so that the queue is often full;
    // at the end the reader stops altogether while the keys are pressed, the queue filled and the
    // keys released.
    Received received;
    KeyboardNoteQueue queue (received.recorder());
    std::vector<Note> played;
    std::atomic<bool> readerAskedToStop { false }, readerStopped { false }, done { false };
    // Key 0 serves only to fill the queue at the end. It is kept apart from the player keys, 60 to
    // 67.
    constexpr int numPlayerKeys = 8, fillerKey = 0;

    const auto playNote = [&] (Note note)
    {
        played.push_back (note);
        return queue.push (note);
    };

    std::thread audioThread ([&]
    {
        // Fixed seeds make every run play the same notes with the same pauses.
        juce::Random random (4711);
        std::array<bool, numPlayerKeys> held {};

        for (int i = 0; i < 200000; ++i)
        {
            const auto key = random.nextInt (numPlayerKeys);
            // Each step toggles one random key of the eight, so each pushed note matches that
            // key's state.
            held[(size_t) key] = ! held[(size_t) key];
            playNote ({ 60 + key, held[(size_t) key] });

            if (i % 500 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (500)));
        }

        // Handshake: the writer waits until the reader has drained and stopped. It then presses
        // every key and fills the queue with key 0 until a push fails. The player keys are then
        // released into a full queue, so their note-offs must survive it.
        readerAskedToStop = true;

        while (! readerStopped)
            std::this_thread::sleep_for (1ms);

        for (int key = 0; key < numPlayerKeys; ++key)
            if (! held[(size_t) key])
                playNote ({ 60 + key, true });

        // The loop ends on the first rejected note-on. That note-on still goes into played, so
        // played and the queue agree on what was attempted.
        while (playNote ({ fillerKey, true })) {}

        for (int key = 0; key < numPlayerKeys; ++key)
            playNote ({ 60 + key, false });

        // Releasing the filler key leaves played with no key held.
        playNote ({ fillerKey, false });
        done = true;
    });

    juce::Random pace (11);

    while (! readerAskedToStop)
    {
        queue.drain();
        std::this_thread::sleep_for (std::chrono::microseconds (pace.nextInt (2000)));
    }

    queue.drain();
    readerStopped = true;

    while (! done)
        std::this_thread::sleep_for (1ms);

    audioThread.join();
    queue.drain();

    // A nonzero drop count shows that the run really did overflow the queue.
    EXPECT_GT (queue.getNumDropped(), 0);
    EXPECT_TRUE (heldKeys (played).empty());
    // Even though note-ons were dropped along the way, the delivered stream must end with every
    // key released, just like played.
    EXPECT_TRUE (heldKeys (received.notes).empty()) << heldKeys (received.notes).size() << " keys held";
}

TEST (KeyboardNoteQueue, NotesStillQueuedWhenItGoesAreNotHandedOn)
{
    Received received;

    {
        KeyboardNoteQueue queue (received.recorder());
        queue.push ({ 60, true });
    }

    // The queue was destroyed with a note still queued. Pumping for 100 ms shows that no delivery
    // arrives afterwards.
    testsupport::pumpMessagesFor (100ms);
    EXPECT_TRUE (received.notes.empty());
}
