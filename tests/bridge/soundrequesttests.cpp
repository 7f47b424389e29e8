// What the game browser makes of each navigation, driven through pageAboutToLoad without a
// page: run without a display, the web view's helper never starts.
#include "bridgetestsupport.h"
#include "../support/leftovers.h"

#include <ProductSettings.h>
#include <dsp/quorzelpluginprocessor.h>
#include <ui/quorzelaudioprocessoreditor.h>

#include <gtest/gtest.h>

#include <iostream>

using namespace std::chrono_literals;
using bridgetests::DefaultBrowserStandIn;
using bridgetests::LogCapture;
using bridgetests::NoteRecorder;
using bridgetests::pumpMessagesFor;
using bridgetests::pumpMessagesUntil;

namespace
{
    // Every address below is built on the product's game-page or vendor-site URL.
    const juce::String gamePage (gamePageUrl);
    const juce::String vendorSite (vendorSiteUrl);

    constexpr int noNote = -1;
    // The longest wait for a scheduled note-off.
    constexpr auto noteOffDeadline = 5s;

    // Later than this, a note-off that was never scheduled will not come either.
    constexpr auto quietPeriod = 250ms;

    juce::String upperCaseScheme (const juce::String& url)
    {
        const auto schemeEnd = url.indexOf ("://");
        return url.substring (0, schemeEnd).toUpperCase() + url.substring (schemeEnd);
    }

    juce::String upperCaseHost (const juce::String& url)
    {
        const auto hostStart = url.indexOf ("://") + 3;
        const auto hostEnd = url.indexOf (hostStart, "/");
        return url.substring (0, hostStart) + url.substring (hostStart, hostEnd).toUpperCase() + url.substring (hostEnd);
    }

    //==============================================================================
    struct NavigationCase
    {
        const char* name;
        juce::String address;
        // What pageAboutToLoad must return: false when the address is handed to the default
        // browser instead.
        bool goesAhead;
        int note;                       // noNote: nothing is played
        float velocity;
        juce::StringArray furtherLog;   // after the "pageAboutToLoad : " line
        bool opensDefaultBrowser;
    };

    // gtest prints a case by its name only.
    void PrintTo (const NavigationCase& c, std::ostream* os)  { *os << c.name; }

    // From the volume rows: 1.5 is clamped to 1.0 and -2 to 0.0. A volume that is empty, not a
    // number or "nan" gives 0.0, and no volume at all gives 1.0. Sound and marker names are
    // case-sensitive, but the volume's name is not.
    const NavigationCase navigationCases[] =
    {
        { "DefaultVolume",         gamePage + "#playSound=ball_kick",                   true, 48, 1.0f,  {}, false },
        { "Volume",                gamePage + "#playSound=ball_kick&volume=0.25",       true, 48, 0.25f, {}, false },
        { "VolumeAboveOne",        gamePage + "#playSound=ball_kick&volume=1.5",        true, 48, 1.0f,  {}, false },
        { "VolumeBelowZero",       gamePage + "#playSound=ball_kick&volume=-2",         true, 48, 0.0f,  {}, false },
        { "VolumeNoNumber",        gamePage + "#playSound=ball_kick&volume=abc",        true, 48, 0.0f,  {}, false },
        { "VolumeEmpty",           gamePage + "#playSound=ball_kick&volume=",           true, 48, 0.0f,  {}, false },
        { "VolumeNotANumber",      gamePage + "#playSound=ball_kick&volume=nan",        true, 48, 0.0f,  {}, false },
        { "VolumeNameAnyCase",     gamePage + "#playSound=ball_kick&VOLUME=0.5",        true, 48, 0.5f,  {}, false },
        { "LastSoundWins",         gamePage + "#playSound=ball_kick&playSound=explosion", true, 50, 1.0f, {}, false },
        { "LastKey",               gamePage + "#playSound=win_panel&volume=0.8",        true, 57, 0.8f,  {}, false },
        { "EscapedName",           gamePage + "#playSound=goal%5Fpc",                   true, 52, 1.0f,  {}, false },
        { "MarkerIsCaseSensitive", gamePage + "#PlaySound=ball_kick",                   true, noNote, 0, {}, false },
        { "PlainPage",             gamePage,                                            true, noNote, 0, {}, false },
        { "SoundNameIsCaseSensitive", gamePage + "#playSound=Ball_Kick",                true, noNote, 0,
          { "WARNING: no such sound 'Ball_Kick'." }, false },
        { "EmptySoundName",        gamePage + "#playSound=",                            true, noNote, 0,
          { "WARNING: no such sound ''." }, false },
        { "SecondHashIsPartOfTheName", gamePage + "#playSound=ball_kick#x",             true, noNote, 0,
          { "WARNING: no such sound 'ball_kick#x'." }, false },
        // As juce::URL reads a query: a name without '=' counts only when no '=' follows it.
        { "VolumeWithoutValue",    gamePage + "#playSound=ball_kick&volume",            true, 48, 0.0f,  {}, false },
        { "VolumeWithoutValueBeforeAPair", gamePage + "#playSound=ball_kick&volume&x=1", true, 48, 1.0f, {}, false },
        { "PlusAndUtf8Escapes",    gamePage + "#playSound=ball_kick&x=%C3%A9+%2&volume=0%2E5", true, 48, 0.5f, {}, false },
        { "HashBeforeTheMarker",   gamePage + "#a#playSound=ball_kick",                 true, noNote, 0,
          { "WARNING: no playSound parameter in 'a#playSound=ball_kick'." }, false },
        { "VendorSite",            vendorSite + "quorzel-support-us/",                  false, noNote, 0, {}, true },
        { "VendorSiteWinsOverSound", vendorSite + "shop#playSound=ball_kick",           false, noNote, 0, {}, true },
        { "VendorSchemeInCapitals", upperCaseScheme (vendorSite) + "shop",              true, noNote, 0, {}, false },
        { "VendorHostInCapitals",  upperCaseHost (vendorSite) + "shop#playSound=ball_kick", true, 48, 1.0f, {}, false },
    };

    //==============================================================================
    class GameBrowserTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            // Leave no delayed note-off behind for the next test.
            browser.reset();
            // Destroying the browser first, then waiting the quiet period, lets anything it left
            // queued run out before the next test's recorder exists.
            pumpMessagesFor (quietPeriod);
        }

        DefaultBrowserStandIn defaultBrowser;
        juce::MidiKeyboardState keyboardState;
        NoteRecorder notes { keyboardState };
        int networkErrors = 0;
        // Declared after notes and keyboardState, so the browser is destroyed before both of them.
        std::unique_ptr<QuorzelWebBrowser> browser = std::make_unique<QuorzelWebBrowser> ([this] { ++networkErrors; }, keyboardState);
    };

    class NavigationTest : public GameBrowserTest,
                           public ::testing::WithParamInterface<NavigationCase>
    {
    };

    TEST_P (NavigationTest, PlaysOpensOrLoadsAsTheAddressSays)
    {
        const auto& c = GetParam();
        juce::StringArray log;
        bool result;

        {
            // The capture surrounds only this call, so the log holds exactly what pageAboutToLoad
            // wrote.
            LogCapture capture;
            result = browser->pageAboutToLoad (c.address);
            // Copied out while the capture still exists.
            log = capture.lines;
        }

        EXPECT_EQ (result, c.goesAhead);

        // The first line always repeats the whole address; any warnings follow it.
        juce::StringArray expectedLog ("pageAboutToLoad : " + c.address);
        expectedLog.addArray (c.furtherLog);
        EXPECT_EQ (log.joinIntoString ("\n"), expectedLog.joinIntoString ("\n"));

        if (c.note == noNote)
        {
            // A quiet period with no event stands for "nothing is played".
            pumpMessagesFor (quietPeriod);
            EXPECT_TRUE (notes.events.empty());
        }
        else
        {
            const auto on = NoteRecorder::noteOn (c.note, c.velocity), off = NoteRecorder::noteOff (c.note, c.velocity);
            // The note-on is already recorded when pageAboutToLoad returns; only the note-off
            // comes later.
            EXPECT_EQ (notes.events, std::vector { on });
            EXPECT_TRUE (keyboardState.isNoteOn (1, c.note));

            EXPECT_TRUE (pumpMessagesUntil ([&] { return notes.events.size() > 1; }, noteOffDeadline));
            pumpMessagesFor (quietPeriod);
            EXPECT_EQ (notes.events, (std::vector { on, off }));
            // The mask 0xffff covers all 16 channels, so the note must be off on every one.
            EXPECT_FALSE (keyboardState.isNoteOnForChannels (0xffff, c.note));
        }

        // takeCalls also waits for openers to end, so a missing call is not merely a late one.
        const auto opened = defaultBrowser.takeCalls();

        EXPECT_EQ (opened.joinIntoString ("\n"), c.opensDefaultBrowser ? "1 <" + c.address + ">" : juce::String());
    }

    // Test names come from the case names, for example
    // Addresses/NavigationTest.PlaysOpensOrLoadsAsTheAddressSays/Volume.
    INSTANTIATE_TEST_SUITE_P (Addresses, NavigationTest, ::testing::ValuesIn (navigationCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    juce::String repeated (const char* text, int times)
    {
        return juce::String::repeatedString (text, times);
    }

    /** Pads a sound request with harmless pairs to a fragment of exactly the given length. */
    juce::String soundRequestWithFragmentOf (int length)
    {
        const juce::String request ("playSound=ball_kick&x=");
        // The request is 22 characters long, and the 'y' padding makes the fragment exactly the
        // given length. A length of 4096 gives 4074 'y's.
        return gamePage + "#" + request + repeated ("y", length - request.length());
    }

    juce::String cutForTheLog (const juce::String& address)
    {
        // The log keeps the first 500 characters, followed by "... (N characters)" with the full
        // length.
        return address.substring (0, 500) + "... (" + juce::String (address.length()) + " characters)";
    }

    struct LongAddressCase
    {
        const char* name;
        juce::String address;
        int note;                   // noNote: nothing is played
        bool refusedAsTooLong;      // the sound request is not read
    };

    void PrintTo (const LongAddressCase& c, std::ostream* os)  { *os << c.name; }

    // 2^20, that is 1,048,576.
    constexpr int megabyte = 1 << 20;

    // The limit is 4096 bytes of fragment: 4096 is read and 4097 is refused. A megabyte of path
    // before a short fragment, or of query with no fragment, is not refused. MegabyteOfEscapes
    // holds 349,525 copies of "%41".
    const LongAddressCase longAddressCases[] =
    {
        { "MegabyteOfParameters", gamePage + "#playSound=ball_kick" + repeated ("&a=b", megabyte / 4),  noNote, true },
        { "MegabyteOfAmpersands", gamePage + "#playSound=ball_kick" + repeated ("&", megabyte),         noNote, true },
        { "MegabyteOfEscapes",    gamePage + "#playSound=" + repeated ("%41", megabyte / 3),            noNote, true },
        { "FragmentAtTheLimit",   soundRequestWithFragmentOf (4096),                                     48, false },
        { "FragmentOverTheLimit", soundRequestWithFragmentOf (4097),                                     noNote, true },
        { "LongPathShortFragment", gamePage + repeated ("/a", megabyte / 2) + "#playSound=explosion",   50, false },
        { "LongAddressNoRequest", gamePage + "?" + repeated ("a", megabyte),                            noNote, false },
    };

    class LongAddressTest : public GameBrowserTest,
                            public ::testing::WithParamInterface<LongAddressCase>
    {
    };

    TEST_P (LongAddressTest, IsAnsweredAtOnceAndLoggedShort)
    {
        const auto& c = GetParam();
        juce::StringArray log;
        bool result;
        double elapsedMs;

        {
            LogCapture capture;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            result = browser->pageAboutToLoad (c.address);
            elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
            log = capture.lines;
        }

        // Printed for every case, so timings can be compared between runs.
        std::cout << "[ answered ] " << c.address.length() << " characters in " << elapsedMs << " ms" << std::endl;

        // Far above the normal cost: a parse that grows faster than the text takes seconds.
        EXPECT_LT (elapsedMs, 50.0);
        // Even a refused request lets the navigation go ahead.
        EXPECT_TRUE (result) << "the navigation goes ahead";

        // Every case here is longer than 500 characters, so each one expects the cut form.
        const auto logged = "pageAboutToLoad : " + (c.address.length() > 500 ? cutForTheLog (c.address) : c.address);
        juce::StringArray expectedLog (logged);

        if (c.refusedAsTooLong)
            expectedLog.add ("WARNING: sound request of more than 4096 bytes ignored.");

        EXPECT_EQ (log.joinIntoString ("\n"), expectedLog.joinIntoString ("\n"));

        if (c.note == noNote)
        {
            pumpMessagesFor (quietPeriod);
            EXPECT_TRUE (notes.events.empty());
        }
        else
        {
            EXPECT_TRUE (pumpMessagesUntil ([&] { return notes.events.size() > 1; }, noteOffDeadline));
            // No case here gives a volume, so both events carry velocity 1.0f.
            EXPECT_EQ (notes.events, (std::vector { NoteRecorder::noteOn (c.note, 1.0f), NoteRecorder::noteOff (c.note, 1.0f) }));
        }
    }

    INSTANTIATE_TEST_SUITE_P (Addresses, LongAddressTest, ::testing::ValuesIn (longAddressCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    TEST_F (GameBrowserTest, MakersAddressReachesTheOpenerAsOneArgumentAndRunsNothing)
    {
        // Through /bin/sh, even inside double quotes, each of these would create the file.
        const auto marker = juce::File::getCurrentWorkingDirectory().getChildFile ("quorzel-shell-ran");
        // Each text would run a command if a shell expanded it. ${IFS} replaces the space, so the
        // address contains none.
        const char* shellTexts[] = { "$(touch${IFS}quorzel-shell-ran)",
                                     "`touch${IFS}quorzel-shell-ran`",
                                     "\";touch${IFS}quorzel-shell-ran;\"" };

        for (auto* shellText : shellTexts)
        {
            SCOPED_TRACE (shellText);
            // Removed before each text, so a file left by an earlier text can neither hide a
            // result nor fake one.
            marker.deleteFile();

            const auto address = vendorSite + shellText;
            // The vendor site goes to the default browser, so the view does not load it.
            EXPECT_FALSE (browser->pageAboutToLoad (address));

            // One argument, exactly the address, with the shell text passed through unchanged.
            EXPECT_EQ (defaultBrowser.takeCalls().joinIntoString ("\n"), "1 <" + address + ">");
            EXPECT_FALSE (marker.existsAsFile());
        }

        // Removes the marker so nothing is left in the working directory.
        marker.deleteFile();
    }

    TEST_F (GameBrowserTest, SameSoundTwiceWithinItsLengthIsReleasedOnce)
    {
        // The same sound is requested twice before its first note-off is due.
        browser->pageAboutToLoad (gamePage + "#playSound=ball_wall&volume=0.5");
        browser->pageAboutToLoad (gamePage + "#playSound=ball_wall&volume=0.75");

        // Waits for the first note-off, then the quiet period gives the second delayed note-off
        // its chance.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return notes.events.size() > 2; }, noteOffDeadline));
        pumpMessagesFor (quietPeriod);

        // The second delayed note-off finds the note already off, and the state sends nothing.
        EXPECT_EQ (notes.events, (std::vector { NoteRecorder::noteOn (49, 0.5f),
                                                NoteRecorder::noteOn (49, 0.75f),
                                                NoteRecorder::noteOff (49, 0.5f) }));
    }

    TEST_F (GameBrowserTest, ViewDestroyedBeforeTheNoteOffReleasesTheNoteAtOnce)
    {
        browser->pageAboutToLoad (gamePage + "#playSound=explosion&volume=0.5");
        browser->pageAboutToLoad (gamePage + "#playSound=explosion");
        // Destroyed while the note is on: the release must happen now, not in the delayed call.
        browser.reset();

        const std::vector expected { NoteRecorder::noteOn (50, 0.5f), NoteRecorder::noteOn (50, 1.0f),
                                     NoteRecorder::noteOff (50, 0.5f) };
        EXPECT_EQ (notes.events, expected);
        EXPECT_FALSE (keyboardState.isNoteOnForChannels (0xffff, 50));

        // The delayed calls find the view gone and send nothing more.
        pumpMessagesFor (quietPeriod);
        EXPECT_EQ (notes.events, expected);
    }

    // What the host receives: the note-off of a view closed early reaches the plug-in's MIDI output.
    TEST (GameBrowserInProcessor, ViewClosedWithinTheSoundsLengthLeavesNoNoteOnInTheMidiOutput)
    {
        QuorzelAudioProcessor processor;
        // Prepared so that processBlock can run; the view writes into the processor's own keyboard
        // state.
        processor.prepareToPlay (48000.0, 512);

        auto view = std::make_unique<QuorzelWebBrowser> ([] {}, processor.keyboardState);
        view->pageAboutToLoad (gamePage + "#playSound=goal_pc&volume=0.8");
        // Closed within the sound's length, so its note-off goes into the keyboard state at once.
        view.reset();

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // A single block moves both events from the keyboard state into the MIDI buffer.
        processor.processBlock (buffer, midi);

        std::vector<juce::String> events;

        for (const auto metadata : midi)
            events.push_back (metadata.getMessage().getDescription());

        // Compared by description, so note-on and note-off must both be present, in this order, on
        // channel 1 note 52.
        EXPECT_EQ (events, (std::vector<juce::String> { juce::MidiMessage::noteOn (1, 52, 0.8f).getDescription(),
                                                        juce::MidiMessage::noteOff (1, 52).getDescription() }));
        EXPECT_FALSE (processor.keyboardState.isNoteOnForChannels (0xffff, 52));
        // Lets any delayed calls of the destroyed view run out before the processor is destroyed.
        pumpMessagesFor (quietPeriod);
    }

    //==============================================================================
    // Run without a display only (see CMakeLists.txt).
    class GameBrowserWithoutDisplay : public GameBrowserTest
    {
    };

    TEST_F (GameBrowserWithoutDisplay, StartsNoHelperAndReportsNothing)
    {
        // Never on a screen, so the web view's helper never starts: no process, no error, and
        // the editor stays as it is.
        LogCapture capture;
        // Navigates a browser that was never put on a screen.
        browser->goToURL (gamePage);
        pumpMessagesFor (quietPeriod);

        EXPECT_EQ (networkErrors, 0);
        EXPECT_TRUE (capture.lines.isEmpty()) << capture.lines.joinIntoString ("\n");
        // No child process at all, the helper included.
        EXPECT_TRUE (testsupport::childProcesses().empty());
    }
}
