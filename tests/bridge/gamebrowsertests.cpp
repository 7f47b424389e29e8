// The game browser in its real web view, with the stand-in game page on the local test server.
#include "bridgetestsupport.h"
#include "screenshot.h"

#include <LocalHttpServer.h>
#include <ProductSettings.h>
#include <ui/pages.h>
#include <ui/quorzelaudioprocessoreditor.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using bridgetests::DefaultBrowserStandIn;
using bridgetests::NoteRecorder;
using bridgetests::pumpMessagesFor;
using bridgetests::pumpMessagesUntil;

namespace
{
    // Upper bound for every wait in these tests, so a stuck step fails after 20 seconds instead of
    // hanging.
    constexpr auto stepTimeout = 20s;
    // The fixture page is served under this path; loadGamePage appends its query to it.
    const std::string gamePagePath = "/static/quorzel/index.html";

    /** Tells the test which pages have loaded; otherwise the game browser as it is. */
    class ObservedGameBrowser : public QuorzelWebBrowser
    {
    public:
        using QuorzelWebBrowser::QuorzelWebBrowser;

        // The URL is recorded before the base class handles it. Tests therefore see every finished
        // load in order, a popup's included.
        void pageFinishedLoading (const juce::String& url) override
        {
            finished.add (url);
            QuorzelWebBrowser::pageFinishedLoading (url);
        }

        // A single entry after loadGamePage, with later javascript: calls adding none, shows that
        // the game page stayed in place.
        juce::StringArray finished;
    };

    //==============================================================================
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Pictures of different size never match, nor does any invalid one. Two failed screenshots
        // therefore never count as a steady picture.
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData pixelsOfA (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pixelsOfB (b, juce::Image::BitmapData::readOnly);

        // Compared pixel by pixel: on a 500x900 view that is 450,000 comparisons per call.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (pixelsOfA.getPixelColour (x, y) != pixelsOfB.getPixelColour (x, y))
                    return false;

        return true;
    }

    /** A built-in page: its near-black background fills most of the view, with red text on it. */
    bool showsBuiltInPage (const juce::Image& picture)
    {
        if (! picture.isValid())
            return false;

        // Only exact matches of this colour count as background. Antialiased edges that fall
        // between the two tests are counted by neither.
        const auto background = juce::Colour (0x18, 0x19, 0x18);
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
        int backgroundPixels = 0, redPixels = 0;

        for (int y = 0; y < picture.getHeight(); ++y)
        {
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto pixel = pixels.getPixelColour (x, y);

                if (pixel == background)
                    ++backgroundPixels;
                else if (pixel.getRed() > 200 && pixel.getGreen() < 40 && pixel.getBlue() < 90)
                    ++redPixels;
            }
        }

        // The background must cover more than three quarters of the view: on 500x900, more than
        // 337,500 pixels. There must also be over 100 red pixels.
        return backgroundPixels > picture.getWidth() * picture.getHeight() * 3 / 4 && redPixels > 100;
    }

    bool isBlank (const juce::Image& picture)
    {
        // Two white samples, the top-left corner and the centre, stand for a blank page. A page
        // still painted at either spot fails.
        return picture.isValid()
            && picture.getPixelAt (0, 0) == juce::Colours::white
            && picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2) == juce::Colours::white;
    }

    //==============================================================================
    class GameBrowserInWebView : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Without the server no page can load; an ASSERT in SetUp skips the test body.
            ASSERT_TRUE (server.isRunning());
            const auto page = juce::File (QUORZEL_TEST_FIXTURES_DIR).getChildFile ("gamepage/index.html");
            // The page text is read from the fixtures folder. /report answers with an empty body,
            // so the page's reports show up only as requests to the server.
            server.serve (gamePagePath, page.loadFileAsString().toStdString());
            server.serve ("/report", "", "text/plain");
            server.serve ("/popup.html", "<p>popup</p>");

            // takeScreenshot reads what the X server shows, so the browser must be on the desktop
            // at a known size.
            window.setBounds (0, 0, 500, 900);
            window.addToDesktop (0);
            window.setVisible (true);

            // The callback counts the network errors the browser reports. keyboardState is the
            // state that NoteRecorder watches.
            browser = std::make_unique<ObservedGameBrowser> ([this] { ++networkErrors; }, keyboardState);
            browser->setBounds (window.getLocalBounds());
            window.addAndMakeVisible (*browser);
        }

        void TearDown() override
        {
            // The browser goes first, while its parent window is still on the desktop.
            browser.reset();
            window.removeFromDesktop();
        }

        juce::String urlFor (const std::string& target) const
        {
            return juce::String (server.urlFor (target));
        }

        ::testing::AssertionResult loadGamePage (const std::string& query = {})
        {
            // The full URL with the query, for example ".../index.html?play=ball_kick&volume=0.8".
            const auto url = urlFor (gamePagePath + query);
            browser->goToURL (url);

            // A sound request on load may have added its fragment by the time the load ends.
            const auto loaded = [&]
            {
                // A finished URL counts when it equals the requested one up to its first '#'. So
                // ".../index.html?x#playSound=..." matches ".../index.html?x".
                for (auto& page : browser->finished)
                    if (page.upToFirstOccurrenceOf ("#", false, false) == url)
                        return true;

                return false;
            };

            if (! pumpMessagesUntil (loaded, stepTimeout))
                return ::testing::AssertionFailure() << "the game page did not load";

            return ::testing::AssertionSuccess();
        }

        ::testing::AssertionResult pageReports (const std::string& query)
        {
            const auto reported = [&]
            {
                // A zero timeout only polls the requests already received, so messages keep being
                // pumped between looks.
                return server.waitForRequest ([&] (auto& r) { return r.path() == "/report" && r.query() == query; }, 0ms)
                             .has_value();
            };

            if (! pumpMessagesUntil (reported, stepTimeout))
                return ::testing::AssertionFailure() << "the page reported no " << query;

            return ::testing::AssertionSuccess();
        }

        /** Waits until the view shows a picture that stays the same from one look to the
            next, and gives it; an invalid image if none does in time.
        */
        juce::Image waitForSteadyPicture (const std::function<bool (const juce::Image&)>& isWanted)
        {
            // previous starts invalid, so at least two looks are needed before samePixels can
            // hold.
            juce::Image previous, current;

            pumpMessagesUntil ([&]
                               {
                                   // The screenshot just taken moves to previous, and a new one is
                                   // taken. The pump after it puts about 200 ms between
                                   // consecutive looks.
                                   previous = std::exchange (current, bridgetests::takeScreenshot (*browser));
                                   pumpMessagesFor (200ms);
                                   // Steady means wanted and identical to the look about 200 ms
                                   // earlier, so an animated page never qualifies.
                                   return current.isValid() && isWanted (current) && samePixels (previous, current);
                               },
                               stepTimeout);

            // Checked again after the wait: on a timeout the last pair may differ, and then no
            // picture is returned.
            return samePixels (previous, current) && isWanted (current) ? current : juce::Image();
        }

        testfixtures::LocalHttpServer server;
        juce::MidiKeyboardState keyboardState;
        // Declared after keyboardState, so it is built after the state it listens to and destroyed
        // before it.
        NoteRecorder notes { keyboardState };
        int networkErrors = 0;
        juce::Component window;
        // Declared last, so it is built last. TearDown also resets it explicitly before the window
        // leaves the desktop.
        std::unique_ptr<ObservedGameBrowser> browser;
    };

    //==============================================================================
    TEST_F (GameBrowserInWebView, SoundRequestOfThePagePlaysItsKeyAndReleasesIt)
    {
        // The expectations below show ball_kick at volume 0.8 arriving as note 48 on channel 1 at
        // velocity 0.8f.
        ASSERT_TRUE (loadGamePage ("?play=ball_kick&volume=0.8"));
        // Waits for the note-off as well, which arrives after the note-on.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return notes.events.size() >= 2; }, stepTimeout));

        const auto on = NoteRecorder::noteOn (48, 0.8f), off = NoteRecorder::noteOff (48, 0.8f);
        EXPECT_EQ (notes.events, (std::vector { on, off }));

        // The same request again is a new navigation, and a new note.
        browser->goToURL ("javascript:void(requestSound('ball_kick', 0.8))");
        // Four events: a second on-and-off pair, not a merged one.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return notes.events.size() >= 4; }, stepTimeout));
        EXPECT_EQ (notes.events, (std::vector { on, off, on, off }));
        EXPECT_EQ (networkErrors, 0);
    }

    TEST_F (GameBrowserInWebView, EditorCallsRunInThePage)
    {
        ASSERT_TRUE (loadGamePage());

        const struct { const char* address; const char* report; } calls[] =
        {
            { "javascript:if(s_oGame) s_oGame.keyDownKeyBoard({preventDefault:function(){}, keyCode:65})", "call=keyDownKeyBoard&keyCode=65" },
            { "javascript:if(s_oGame) s_oGame.keyUpKeyBoard({preventDefault:function(){}, keyCode:37})",   "call=keyUpKeyBoard&keyCode=37" },
            { "javascript:if(s_oGame) s_oGame.onMouseDown()",                                              "call=onMouseDown" },
        };

        for (const auto& call : calls)
        {
            browser->goToURL (call.address);
            // The address is appended to any failure message, so a failing call is named.
            EXPECT_TRUE (pageReports (call.report)) << call.address;
        }

        // The calls ran in the page and left it in place.
        EXPECT_EQ (browser->finished.size(), 1);
    }

    TEST_F (GameBrowserInWebView, LinkToTheMakersSiteOpensInTheDefaultBrowserAndTheViewStays)
    {
        DefaultBrowserStandIn defaultBrowser;
        ASSERT_TRUE (loadGamePage());

        const auto address = juce::String (vendorSiteUrl) + "quorzel-support-us/";
        browser->goToURL ("javascript:void(followLink('" + address + "'))");

        juce::StringArray opened;
        // takeCalls empties the record each time, so results are added up until a call shows. The
        // expected line is "1 <address>".
        pumpMessagesUntil ([&] { opened.addArray (defaultBrowser.takeCalls()); return ! opened.isEmpty(); }, stepTimeout);
        EXPECT_EQ (opened.joinIntoString ("\n"), "1 <" + address + ">");

        // The page still answers calls after the link, so the view did not navigate away.
        browser->goToURL ("javascript:if(s_oGame) s_oGame.onMouseDown()");
        EXPECT_TRUE (pageReports ("call=onMouseDown"));
        // Only the game page ever finished loading: following the link loaded nothing into this
        // view.
        EXPECT_EQ (browser->finished.joinIntoString ("\n"), urlFor (gamePagePath));
        EXPECT_EQ (networkErrors, 0);
    }

    TEST_F (GameBrowserInWebView, NewWindowLoadsInTheSameView)
    {
        ASSERT_TRUE (loadGamePage());

        browser->goToURL ("javascript:void(openWindow('/popup.html'))");
        // The popup's URL among the finished loads means the new window's page loaded in this same
        // view.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return browser->finished.contains (urlFor ("/popup.html")); }, stepTimeout));
    }

    // The built-in pages are read back as pictures: a script sent into a page that loadHTML
    // has just written has been seen to end WebKit's page process.
    TEST_F (GameBrowserInWebView, UnreachableGamePageReportsOnceAndShowsTheOfflinePage)
    {
        // The server's port is read before it stops, so the address points at a local port with no
        // listener.
        testfixtures::LocalHttpServer stopped;
        const auto unreachable = "http://127.0.0.1:" + juce::String (stopped.getPort()) + juce::String (gamePagePath) + "?4";
        stopped.stop();

        // As the editor opens: the loading page first, then the game.
        browser->loadHTML (juce::String::fromUTF8 (loadingPage, loadingPageSize));
        // Waits until the loading page is actually painted before navigating away.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return showsBuiltInPage (bridgetests::takeScreenshot (*browser)); }, stepTimeout));
        browser->goToURL (unreachable);

        ASSERT_TRUE (pumpMessagesUntil ([&] { return networkErrors > 0; }, stepTimeout));

        // The loading page's dots never stand still; the offline page does.
        const auto shown = waitForSteadyPicture (showsBuiltInPage);
        ASSERT_TRUE (shown.isValid()) << "no steady built-in page";

        // Loading the offline page directly must look the same as the page the browser showed on
        // its own. That shows the page shown after the error was the offline page.
        browser->loadHTML (juce::String::fromUTF8 (offlinePage, offlinePageSize));
        // A pause, so the steady picture is looked for only after the reload has had time to
        // paint.
        pumpMessagesFor (500ms);
        EXPECT_TRUE (samePixels (waitForSteadyPicture (showsBuiltInPage), shown));
        // Exactly one report, although the offline page was shown and then loaded again.
        EXPECT_EQ (networkErrors, 1);
    }

    TEST_F (GameBrowserInWebView, BuiltInPagesShowTheSameWithCrLfAsWithLf)
    {
        const auto offline = juce::String::fromUTF8 (offlinePage, offlinePageSize);
        const auto loading = juce::String::fromUTF8 (loadingPage, loadingPageSize);

        const auto show = [&] (const juce::String& html)
        {
            // A blank page between: a page that failed to be written would leave the last one.
            browser->goToURL ("about:blank");
            // Confirms the blank page is showing before loading, so a page that failed to be
            // written cannot pass by leaving the previous one.
            EXPECT_TRUE (waitForSteadyPicture (isBlank).isValid());

            browser->loadHTML (html);
        };

        show (offline);
        // The LF and CRLF versions of the offline page must give pixel-identical pictures.
        const auto withLf = waitForSteadyPicture (showsBuiltInPage);
        show (offline.replace ("\n", "\r\n"));
        const auto withCrLf = waitForSteadyPicture (showsBuiltInPage);

        ASSERT_TRUE (withLf.isValid());
        EXPECT_TRUE (samePixels (withCrLf, withLf));

        // The loading page's dots animate, so one matching screenshot is enough here; a steady
        // picture would never come.
        for (const auto& html : { loading, loading.replace ("\n", "\r\n") })
        {
            show (html);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return showsBuiltInPage (bridgetests::takeScreenshot (*browser)); }, stepTimeout));
        }

        EXPECT_EQ (networkErrors, 0);
    }
}
