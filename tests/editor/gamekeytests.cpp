// The five game keys become calls into the page, whichever thread plays them; nothing else does.
#include "openeditor.h"
#include "standingamepage.h"

#include <bridgetestsupport.h>
#include <ProductSettings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using bridgetests::LogCapture;
using bridgetests::pumpMessagesFor;
using bridgetests::pumpMessagesUntil;

namespace editortests
{
namespace
{
    struct Play
    {
        bool isNoteOn;
        int channel, note;
        float velocity;
    };

    Play on (int channel, int note, float velocity)   { return { true, channel, note, velocity }; }
    Play off (int channel, int note)                  { return { false, channel, note, 0.0f }; }

    bool isGameKey (int note)
    {
        return note == 60 || note == 62 || note == 67 || note == 72 || note == 74;
    }

    // Back to back, as a chord from the host comes: the calls must all reach the page, in order,
    // and none may end its process.
    constexpr auto gameKeyPace = 0ms;

    void play (juce::MidiKeyboardState& state, const std::vector<Play>& plays, const std::function<void()>& pace)
    {
        for (const auto& p : plays)
        {
            if (p.isNoteOn)
                state.noteOn (p.channel, p.note, p.velocity);
            else
                state.noteOff (p.channel, p.note, p.velocity);

            if (isGameKey (p.note))
                pace();
        }
    }

    /** The notes of one batch and the calls the page must get from them, in order. */
    std::vector<Play> batchPlays()
    {
        std::vector<Play> plays
        {
            on (1, 60, 1.0f), on (1, 60, 0.3f), off (1, 60),
            on (16, 62, 0.01f), off (16, 62),
            on (5, 67, 0.5f), off (5, 67),
            on (9, 72, 0.7f), off (9, 72),
            on (2, 74, 1.0f), off (2, 74),
        };

        // Sound keys and other notes, on and off, between and around the game keys.
        for (int note : { 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 0, 47, 59, 61, 63, 64, 66, 68, 71, 73, 75, 84, 127 })
        {
            plays.insert (plays.begin() + (note % (int) plays.size()), { on (3, note, 0.8f), off (3, note) });
        }

        return plays;
    }

    const juce::StringArray batchCalls { "keyDownKeyBoard 65", "keyDownKeyBoard 65", "keyUpKeyBoard 65",
                                         "keyDownKeyBoard 68", "keyUpKeyBoard 68",
                                         "onMouseDown",
                                         "keyDownKeyBoard 37", "keyUpKeyBoard 37",
                                         "keyDownKeyBoard 39", "keyUpKeyBoard 39" };

    // Ends each batch: once its call has run in the page, so has every call posted before it.
    constexpr int sentinelNote = 67;
    const std::string sentinelReport = "call=onMouseDown";

    //==============================================================================
    class GameKeys : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (page.isRunning());

            // The editor has sent the view to the product's game page, which cannot load here;
            // once that has begun, the view is steered to the stand-in page.
            window.waitUntilTheGamePageIsGivenUp();

            page.open (window.browser());
            ASSERT_TRUE (pumpMessagesUntil ([&] { return log.lines.contains ("pageAboutToLoad : " + page.getUrl()); }, stepTimeout));

            expectedCalls.add ("onMouseDown");
            ASSERT_TRUE (endBatch());
        }

        void TearDown() override
        {
            if (! HasFailure())
                return;

            std::cerr << "Log:\n" << log.lines.joinIntoString ("\n") << "\nRequests:\n";

            for (auto& request : page.server.getRequests())
                std::cerr << request.target << "\n";
        }

        /** Plays the sentinel and waits for its call: the page has then run every call
            before it. expectedCalls must already hold the batch's calls and the sentinel's.
        */
        ::testing::AssertionResult endBatch()
        {
            window.processor.keyboardState.noteOn (1, sentinelNote, 1.0f);
            window.processor.keyboardState.noteOff (1, sentinelNote, 0.0f);

            const auto sentinelCalls = (int) std::count (expectedCalls.begin(), expectedCalls.end(), juce::String ("onMouseDown"));

            if (! pumpMessagesUntil ([&] { return page.countReports (sentinelReport) >= sentinelCalls; }, stepTimeout))
                return ::testing::AssertionFailure() << "the sentinel call did not arrive";

            return ::testing::AssertionSuccess();
        }

        LogCapture log;
        OpenEditor window;
        StandInGamePage page;
        juce::StringArray expectedCalls;
    };

    TEST_F (GameKeys, EachGameKeySendsItsCallFromTheMessageThreadAndFromAnother)
    {
        auto& state = window.processor.keyboardState;

        const struct { const char* name; std::function<void (const std::vector<Play>&)> player; } players[] =
        {
            { "message thread", [&] (auto& plays) { play (state, plays, [] { pumpMessagesFor (gameKeyPace); }); } },
            { "other thread",   [&] (auto& plays)
                                {
                                    std::atomic<bool> done { false };
                                    std::thread audioThread ([&]
                                                             {
                                                                 play (state, plays, [] { std::this_thread::sleep_for (gameKeyPace); });
                                                                 done = true;
                                                             });
                                    pumpMessagesUntil ([&] { return done.load(); }, stepTimeout);
                                    audioThread.join();
                                } },
        };

        for (const auto& player : players)
        {
            SCOPED_TRACE (player.name);

            player.player (batchPlays());
            expectedCalls.addArray (batchCalls);
            expectedCalls.add ("onMouseDown");
            ASSERT_TRUE (endBatch());

            EXPECT_EQ (page.readCalls (window.browser()).joinIntoString ("\n"), expectedCalls.joinIntoString ("\n"));
        }
    }

    TEST_F (GameKeys, NoteOffsPlayedWhileTheMessageThreadIsHeldUpAllReachThePage)
    {
        auto& state = window.processor.keyboardState;

        // The four player keys pressed, more notes than the queue holds, then the four released.
        std::vector<Play> plays { on (1, 60, 1.0f), on (1, 62, 1.0f), on (1, 72, 1.0f), on (1, 74, 1.0f) };

        while (plays.size() < (size_t) KeyboardNoteQueue::capacity + 100)
            plays.insert (plays.end(), { on (3, 48, 0.8f), off (3, 48) });

        plays.insert (plays.end(), { off (1, 60), off (1, 62), off (1, 72), off (1, 74) });

        // The message thread is held up in a call of its own while the audio thread plays them all.
        std::atomic<bool> held { false }, played { false };
        juce::MessageManager::callAsync ([&]
        {
            held = true;

            while (! played)
                std::this_thread::sleep_for (1ms);
        });

        std::thread audioThread ([&]
        {
            while (! held)
                std::this_thread::sleep_for (1ms);

            play (state, plays, [] {});
            played = true;
        });

        const auto done = pumpMessagesUntil ([&] { return played.load(); }, stepTimeout);
        played = true;
        audioThread.join();
        ASSERT_TRUE (done);

        // The queue is handed on once the message thread is free: the last key-down shows it.
        ASSERT_TRUE (page.waitForReport ("call=keyDownKeyBoard&keyCode=39", 0));
        expectedCalls.addArray ({ "keyDownKeyBoard 65", "keyDownKeyBoard 68", "keyDownKeyBoard 37", "keyDownKeyBoard 39",
                                  "keyUpKeyBoard 65", "keyUpKeyBoard 68", "keyUpKeyBoard 37", "keyUpKeyBoard 39",
                                  "onMouseDown" });
        ASSERT_TRUE (endBatch());

        const auto calls = page.readCalls (window.browser());
        juce::StringArray heldKeys;

        for (const auto& call : calls)
        {
            const auto keyCode = call.fromFirstOccurrenceOf (" ", false, false);

            if (call.startsWith ("keyDownKeyBoard"))
                heldKeys.addIfNotAlreadyThere (keyCode);
            else if (call.startsWith ("keyUpKeyBoard"))
                heldKeys.removeString (keyCode);
        }

        EXPECT_TRUE (heldKeys.isEmpty()) << "game keys held in the page, by key code: " << heldKeys.joinIntoString (", ");
        EXPECT_EQ (calls.joinIntoString ("\n"), expectedCalls.joinIntoString ("\n"));
    }

    TEST_F (GameKeys, NotesPostedJustBeforeTheEditorClosesDoNothing)
    {
        const auto requestsBefore = page.server.getRequests().size();

        auto& state = window.processor.keyboardState;
        const auto noPace = [] {};

        std::thread audioThread ([&] { play (state, { on (1, 60, 1.0f), off (1, 60), on (1, 72, 1.0f) }, noPace); });
        audioThread.join();
        play (state, { on (1, 62, 1.0f), on (1, 67, 1.0f) }, noPace);

        window.close();
        pumpMessagesFor (1s);

        // And notes of the audio thread after the close reach no editor.
        std::thread laterAudioThread ([&] { play (state, { on (1, 74, 1.0f), off (1, 74) }, noPace); });
        laterAudioThread.join();
        pumpMessagesFor (500ms);

        EXPECT_EQ (page.server.getRequests().size(), requestsBefore);
    }
}
} // namespace editortests
