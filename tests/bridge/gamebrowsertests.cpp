// The game browser in its real web view, with the stand-in game page on the local test server.
#include "bridgetestsupport.h"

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
    constexpr auto stepTimeout = 20s;
    const std::string gamePagePath = "/static/quorzel/index.html";

    /** Tells the test which pages have loaded; otherwise the game browser as it is. */
    class ObservedGameBrowser : public QuorzelWebBrowser
    {
    public:
        using QuorzelWebBrowser::QuorzelWebBrowser;

        void pageFinishedLoading (const juce::String& url) override
        {
            finished.add (url);
            QuorzelWebBrowser::pageFinishedLoading (url);
        }

        juce::StringArray finished;
    };

    //==============================================================================
    class GameBrowserInWebView : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.isRunning());
            const auto page = juce::File (QUORZEL_TEST_FIXTURES_DIR).getChildFile ("gamepage/index.html");
            server.serve (gamePagePath, page.loadFileAsString().toStdString());
            server.serve ("/report", "", "text/plain");
            server.serve ("/document", "", "text/plain");
            server.serve ("/popup.html", "<p>popup</p>");

            window.setBounds (0, 0, 500, 900);
            window.addToDesktop (0);
            window.setVisible (true);

            browser = std::make_unique<ObservedGameBrowser> ([this] { ++networkErrors; }, keyboardState);
            browser->setBounds (window.getLocalBounds());
            window.addAndMakeVisible (*browser);
        }

        void TearDown() override
        {
            browser.reset();
            window.removeFromDesktop();
        }

        juce::String urlFor (const std::string& target) const
        {
            return juce::String (server.urlFor (target));
        }

        ::testing::AssertionResult loadGamePage (const std::string& query = {})
        {
            const auto url = urlFor (gamePagePath + query);
            browser->goToURL (url);

            // A sound request on load may have added its fragment by the time the load ends.
            const auto loaded = [&]
            {
                for (auto& page : browser->finished)
                    if (page.upToFirstOccurrenceOf ("#", false, false) == url)
                        return true;

                return false;
            };

            if (! pumpMessagesUntil (loaded, stepTimeout))
                return ::testing::AssertionFailure() << "the game page did not load";

            return ::testing::AssertionSuccess();
        }

        int blankPagesLoaded() const
        {
            return (int) std::count (browser->finished.begin(), browser->finished.end(), juce::String ("about:blank"));
        }

        /** Waits for a page that loadHTML writes: its blank page loads, then the script runs.

            WebKit ends the page's process when a javascript: address comes while the one
            before it is still pending, so nothing is sent until the writing script has had
            time to run.
        */
        ::testing::AssertionResult pageIsWritten (int blankPagesBefore)
        {
            if (! pumpMessagesUntil ([&] { return blankPagesLoaded() > blankPagesBefore; }, stepTimeout))
                return ::testing::AssertionFailure() << "the blank page did not load";

            pumpMessagesFor (500ms);
            return ::testing::AssertionSuccess();
        }

        ::testing::AssertionResult pageReports (const std::string& query)
        {
            const auto reported = [&]
            {
                return server.waitForRequest ([&] (auto& r) { return r.path() == "/report" && r.query() == query; }, 0ms)
                             .has_value();
            };

            if (! pumpMessagesUntil (reported, stepTimeout))
                return ::testing::AssertionFailure() << "the page reported no " << query;

            return ::testing::AssertionSuccess();
        }

        /** What the view shows, as a script in the page reads it back. */
        juce::var readDocument()
        {
            const auto tag = std::to_string (++documentsRead);
            browser->goToURL ("javascript:void(fetch('" + urlFor ("/document?" + tag) + "', { method: 'POST', mode: 'no-cors', body: JSON.stringify({"
                              " html: document.documentElement.outerHTML,"
                              " text: document.body.innerText,"
                              " background: getComputedStyle(document.body).backgroundColor,"
                              " colour: getComputedStyle(document.body).color,"
                              " boxWidth: getComputedStyle(document.getElementById('content')).width,"
                              " dots: document.querySelectorAll('.lds-ellipsis div').length }) }))");

            std::optional<testfixtures::LocalHttpServer::Request> request;
            pumpMessagesUntil ([&]
                               {
                                   request = server.waitForRequest ([&] (auto& r) { return r.path() == "/document" && r.query() == tag; }, 0ms);
                                   return request.has_value();
                               },
                               stepTimeout);

            if (! request.has_value())
            {
                ADD_FAILURE() << "the page did not send its document";
                return {};
            }

            return juce::JSON::parse (juce::String::fromUTF8 (request->body.data(), (int) request->body.size()));
        }

        testfixtures::LocalHttpServer server;
        juce::MidiKeyboardState keyboardState;
        NoteRecorder notes { keyboardState };
        int networkErrors = 0;
        juce::Component window;
        std::unique_ptr<ObservedGameBrowser> browser;
        int documentsRead = 0;
    };

    //==============================================================================
    TEST_F (GameBrowserInWebView, SoundRequestOfThePagePlaysItsKeyAndReleasesIt)
    {
        ASSERT_TRUE (loadGamePage ("?play=ball_kick&volume=0.8"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return notes.events.size() >= 2; }, stepTimeout));

        const auto on = notes.events[0], off = notes.events[1];
        EXPECT_TRUE (on.isNoteOn);
        EXPECT_EQ (on.channel, 1);
        EXPECT_EQ (on.note, 48);
        EXPECT_FLOAT_EQ (on.velocity, 0.8f);
        EXPECT_FALSE (off.isNoteOn);
        EXPECT_EQ (off.channel, 1);
        EXPECT_EQ (off.note, 48);
        EXPECT_FLOAT_EQ (off.velocity, 0.8f);

        // The same request again is a new navigation, and a new note.
        browser->goToURL ("javascript:void(requestSound('ball_kick', 0.8))");
        ASSERT_TRUE (pumpMessagesUntil ([&] { return notes.events.size() >= 4; }, stepTimeout));
        EXPECT_TRUE (notes.events[2].isNoteOn);
        EXPECT_EQ (notes.events[2].note, 48);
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
        pumpMessagesUntil ([&] { opened.addArray (defaultBrowser.takeCalls()); return ! opened.isEmpty(); }, stepTimeout);
        EXPECT_EQ (opened.joinIntoString ("\n"), "1 <" + address + ">");

        browser->goToURL ("javascript:if(s_oGame) s_oGame.onMouseDown()");
        EXPECT_TRUE (pageReports ("call=onMouseDown"));
        EXPECT_EQ (browser->finished.joinIntoString ("\n"), urlFor (gamePagePath));
        EXPECT_EQ (networkErrors, 0);
    }

    TEST_F (GameBrowserInWebView, NewWindowLoadsInTheSameView)
    {
        ASSERT_TRUE (loadGamePage());

        browser->goToURL ("javascript:void(openWindow('/popup.html'))");
        EXPECT_TRUE (pumpMessagesUntil ([&] { return browser->finished.contains (urlFor ("/popup.html")); }, stepTimeout));
    }

    TEST_F (GameBrowserInWebView, UnreachableGamePageReportsOnceAndShowsTheOfflinePage)
    {
        testfixtures::LocalHttpServer stopped;
        const auto unreachable = "http://127.0.0.1:" + juce::String (stopped.getPort()) + juce::String (gamePagePath) + "?4";
        stopped.stop();

        // As the editor opens: the loading page first, then the game.
        browser->loadHTML (juce::String::fromUTF8 (loadingPage, loadingPageSize));
        ASSERT_TRUE (pageIsWritten (0));
        browser->goToURL (unreachable);

        ASSERT_TRUE (pumpMessagesUntil ([&] { return networkErrors > 0; }, stepTimeout));
        ASSERT_TRUE (pageIsWritten (1));
        const auto document = readDocument();
        pumpMessagesFor (300ms);

        EXPECT_EQ (networkErrors, 1);
        EXPECT_TRUE (document["text"].toString().contains ("YOU ARE OFFLINE.")) << document["text"].toString();
        EXPECT_TRUE (document["text"].toString().contains ("Connect to the internet and re-open the plugin window."));
    }

    TEST_F (GameBrowserInWebView, BuiltInPagesShowTheSameWithCrLfAsWithLf)
    {
        const struct { const char* name; const char* data; int size; const char* heading; int dots; } pages[] =
        {
            { "loadingPage", loadingPage, loadingPageSize, "HANG ON...",       4 },
            { "offlinePage", offlinePage, offlinePageSize, "YOU ARE OFFLINE.", 0 },
        };

        for (const auto& page : pages)
        {
            SCOPED_TRACE (page.name);
            const auto html = juce::String::fromUTF8 (page.data, page.size);

            const auto show = [&] (const juce::String& text)
            {
                const auto blankPagesBefore = blankPagesLoaded();
                browser->loadHTML (text);
                EXPECT_TRUE (pageIsWritten (blankPagesBefore));
                return readDocument();
            };

            const auto withLf = show (html);
            const auto withCrLf = show (html.replace ("\n", "\r\n"));

            EXPECT_EQ (withCrLf["html"].toString(), withLf["html"].toString());
            EXPECT_TRUE (withLf["text"].toString().startsWith (page.heading)) << withLf["text"].toString();

            // The style block arrived whole: colours, the centred box and the dots.
            EXPECT_EQ (withLf["background"].toString(), "rgb(24, 25, 24)");
            EXPECT_EQ (withLf["colour"].toString(), "rgb(239, 0, 50)");
            EXPECT_EQ (withLf["boxWidth"].toString(), "380px");
            EXPECT_EQ ((int) withLf["dots"], page.dots);
        }

        EXPECT_EQ (networkErrors, 0);
    }
}
