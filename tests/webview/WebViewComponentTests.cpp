// The web view with its real helper, driven against the local test server.
#include "../support/messagepump.h"
#include "../support/leftovers.h"
#include "../support/screenpicture.h"

#include <LocalHttpServer.h>
#include <WebViewComponent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::countLiveProcessesInGroup;
using testsupport::processesInGroupNamed;
using testsupport::pumpMessagesFor;
using testsupport::pumpMessagesUntil;

namespace
{
    /** The helpers this process started and has not reaped. JUCE's own query of the desktop
        starts gsettings and leaves it unreaped when it is slow (under load), so children are
        counted by the helper's name. */
    std::vector<pid_t> childProcesses()
    {
        return testsupport::childProcessesNamed (testsupport::helperCommandName);
    }

    // Bound for every wait on the message loop below and for the busy wait in the host-death test:
    // a condition not met within 20 seconds fails that step instead of hanging the run.
    constexpr auto stepTimeout = 20s;

    //==============================================================================
    /** Records every callback; pageAboutToLoad answers as the test says. */
    class RecordingWebView : public webview::WebViewComponent
    {
    public:
        using WebViewComponent::WebViewComponent;

        // The address is recorded before the answer is asked for, so a refused load still appears
        // in aboutToLoad. Returning false keeps the current page running; the refusal tests check
        // that it is never fetched.
        bool pageAboutToLoad (const juce::String& url) override
        {
            aboutToLoad.add (url);
            return answerFor (url);
        }

        void pageFinishedLoading (const juce::String& url) override   { finished.add (url); }

        // The return value chooses between keeping the page the view had (false, as in
        // ClosedPortReachesPageLoadHadNetworkError) and loading the error page, which then reports
        // pageFinishedLoading for the failed address (true).
        bool pageLoadHadNetworkError (const juce::String& info) override
        {
            errors.add (info);
            return showErrorPage;
        }

        // Only counted and recorded; WindowOpenReachesNewWindowAttemptingToLoadAndOpensNothing
        // shows that nothing is loaded for the popup address.
        void windowCloseRequest() override                               { ++closeRequests; }
        void newWindowAttemptingToLoad (const juce::String& url) override { newWindows.add (url); }

        // Allows every load by default. Tests replace it before the address it should judge is
        // given; the references a replacement captures must still be alive whenever the view calls
        // it.
        std::function<bool (const juce::String&)> answerFor = [] (const juce::String&) { return true; };
        bool showErrorPage = false;
        // Each list is appended in callback order, so indexOf and the last index tell which
        // callback came first. Tests clear finished between phases so that a later wait is not met
        // by an earlier load.
        juce::StringArray aboutToLoad, finished, errors, newWindows;
        int closeRequests = 0;
    };

    //==============================================================================
    // What the process has: open descriptors and live children.
    int countOpenFileDescriptors()
    {
        int count = 0;

        // Linux lists one entry per open descriptor of this process under /proc/self/fd.
        if (auto* dir = opendir ("/proc/self/fd"))
        {
            // Skips the "." and ".." entries, which are not descriptors.
            while (auto* entry = readdir (dir))
                if (entry->d_name[0] != '.')
                    ++count;

            closedir (dir);
        }

        // opendir holds one descriptor of its own while listing, and it shows up in the count. For
        // example, stdin, stdout, stderr and the stream read as 4 entries and give 3.
        return count - 1; // the directory stream itself
    }

    int closedLocalPort()
    {
        // Binding to port 0, which the zero-initialised address leaves in place, lets the kernel
        // pick a free loopback port; getsockname then reads back which port it chose.
        const auto fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
        ::close (fd);
        // The socket is closed without listen, so nothing accepts on this port and a connection to
        // it is refused. The network-error tests rely on that refusal.
        return ntohs (address.sin_port);
    }

    // The link gives the LinkClick case something to click. ping() fetches /ping?<what>, so a
    // request in the server's log proves that script ran in this page.
    const char* testPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>test</title></head>
<body>
<a id="link" href="/target.html">target</a>
<script>
function ping (what) { fetch ('/ping?' + encodeURIComponent (what)); }
</script>
</body></html>
)";

    //==============================================================================
    testfixtures::LocalHttpServer::Limits serverLimits()
    {
        // The hundred cycles take minutes on a busy machine.
        testfixtures::LocalHttpServer::Limits limits;
        // Longer than the server's default limits, because all the tests, including the
        // hundred-cycle one, share one server per fixture.
        limits.maxLifetime = std::chrono::minutes (20);
        return limits;
    }

    class WebViewTest : public ::testing::Test
    {
    protected:
        // A fatal failure here skips the test body. The window is put on the desktop before any
        // view is created, so a view added to it is on a screen at once;
        // HelperStartsOnlyOnScreenAndTakesTheAddressesGivenBefore shows that the helper waits for
        // that.
        void SetUp() override
        {
            ASSERT_TRUE (server.isRunning());
            server.serve ("/page.html", testPage);
            server.serve ("/target.html", "<p>target</p>");
            server.serve ("/other.html", "<p>other</p>");
            server.serve ("/popup.html", "<p>popup</p>");
            // An empty text/plain answer is enough, since the tests only look at the request that
            // reached the server.
            server.serve ("/ping", "", "text/plain");

            window.setBounds (0, 0, 400, 300);
            window.addToDesktop (0);
            window.setVisible (true);
        }

        void TearDown() override
        {
            // The view is destroyed while its window is still on the desktop. The window goes
            // afterwards, when it is removed.
            view.reset();
            window.removeFromDesktop();
        }

        // Replacing view destroys any earlier view first. The returned reference stays valid until
        // view is reset or replaced, and the fixture keeps ownership.
        RecordingWebView& createView (bool unloadPageWhenHidden = false)
        {
            view = std::make_unique<RecordingWebView> (unloadPageWhenHidden);
            view->setBounds (window.getLocalBounds());
            window.addAndMakeVisible (*view);
            return *view;
        }

        ::testing::AssertionResult loadPage (const std::string& target)
        {
            // Built the same way the tests build the addresses they compare, so the strings match
            // exactly in finished.
            const auto url = juce::String (server.urlFor (target));
            view->goToURL (url);

            // The failure message carries every reported network error, so a refused or
            // unreachable load can be told apart from a load that never ended.
            if (! pumpMessagesUntil ([&] { return view->finished.contains (url); }, stepTimeout))
                return ::testing::AssertionFailure() << "no pageFinishedLoading for " << url
                                                     << "; errors: " << view->errors.joinIntoString ("; ");

            return ::testing::AssertionSuccess();
        }

        /** Makes the page request /ping?tag and waits for it: proof that the page runs. */
        ::testing::AssertionResult pageAnswers (const std::string& tag)
        {
            // A javascript: address runs in the page already loaded; void keeps the script's
            // result from replacing the document.
            view->goToURL ("javascript:void(ping('" + juce::String (tag) + "'))");

            const auto seen = [&]
            {
                // A wait of 0 ms only looks at requests already recorded, and pumpMessagesUntil
                // repeats the check while the message loop runs. The tags are plain letters and
                // dashes, which encodeURIComponent leaves unchanged, so the raw query equals the
                // tag.
                return server.waitForRequest ([&] (auto& r) { return r.path() == "/ping" && r.query() == tag; }, 0ms).has_value();
            };

            if (! pumpMessagesUntil (seen, stepTimeout))
                return ::testing::AssertionFailure() << "the page did not answer (" << tag << ")";

            return ::testing::AssertionSuccess();
        }

        // Looks only at what has already arrived. false means "not requested so far", so it is
        // checked after waits that give a request time to come.
        bool serverSaw (const std::string& path) const
        {
            return server.waitForRequestTo (path, 0ms).has_value();
        }

        // Declared first, so the server is built before the window and view and destroyed after
        // them.
        testfixtures::LocalHttpServer server { serverLimits() };
        juce::Component window;
        std::unique_ptr<RecordingWebView> view;
    };

    //==============================================================================
    TEST_F (WebViewTest, LoadsAPageAndReportsBothEnds)
    {
        auto& v = createView();
        ASSERT_TRUE (loadPage ("/page.html"));

        const auto url = juce::String (server.urlFor ("/page.html"));
        EXPECT_TRUE (v.aboutToLoad.contains (url));
        // indexOf returns the first match, so equality with the last index also means the page
        // finished only once. Two entries for the url would give 0 against 1.
        EXPECT_EQ (v.finished.indexOf (url), v.finished.size() - 1);
        EXPECT_TRUE (v.errors.isEmpty());
    }

    TEST_F (WebViewTest, SendsTheGivenRequestHeaders)
    {
        auto& v = createView();
        // The second header carries a CR LF with a further header after it. The expectation below
        // shows that the injected part does not reach the server as a header of its own.
        const juce::StringArray headers { "X-Quorzel-Test: yes", "X-Broken: a\r\nX-Injected: b" };
        v.goToURL (juce::String (server.urlFor ("/page.html")), &headers);

        // Any finished load will do here; the request log is what gets checked.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return v.finished.size() > 0; }, stepTimeout));
        const auto request = server.waitForRequestTo ("/page.html", 0ms);
        ASSERT_TRUE (request.has_value());
        // value_or turns a missing header into a failed comparison instead of an empty optional
        // being read.
        EXPECT_EQ (request->header ("X-Quorzel-Test").value_or (""), "yes");
        EXPECT_FALSE (request->header ("X-Injected").has_value());
    }

    TEST_F (WebViewTest, JavascriptAddressRunsInTheCurrentPageWithoutAskingFirst)
    {
        auto& v = createView();
        ASSERT_TRUE (loadPage ("/page.html"));
        // Counted after the load, so only callbacks caused by the script would change it.
        const auto asked = v.aboutToLoad.size();

        ASSERT_TRUE (pageAnswers ("script-ran"));
        EXPECT_EQ (v.aboutToLoad.size(), asked);
    }

    TEST_F (WebViewTest, ScriptRightAfterALoadRunsInTheNewPage)
    {
        // The way a page is written into a blank view: load about:blank, then write it.
        auto& v = createView();
        ASSERT_TRUE (loadPage ("/page.html"));

        // No message pumping between the two addresses: the script must run in the blank page that
        // has just been asked for, not in /page.html.
        v.goToURL ("about:blank");
        // The image address ends in the page's own location.href, so the recorded query names the
        // page that ran the script. In a blank view it is "written-about:blank".
        v.goToURL ("javascript:document.write('<img src=\"" + juce::String (server.urlFor ("/ping?written-"))
                   + "' + location.href + '\">')");

        const auto written = [&]
        {
            // Any /ping request ends the wait; its query is checked afterwards.
            return server.waitForRequest ([] (auto& r) { return r.path() == "/ping"; }, 0ms).has_value();
        };

        ASSERT_TRUE (pumpMessagesUntil (written, stepTimeout));
        // The assert above has shown that a /ping request exists before this optional is
        // dereferenced.
        EXPECT_EQ (server.waitForRequestTo ("/ping", 0ms)->query(), "written-about:blank");
    }

    TEST_F (WebViewTest, ScriptAfterTheFirstBlankPageRunsAtOnceWhenTheAnswerComesLate)
    {
        // WebKit loads a new view's first page without waiting for the answer, so the load can end
        // before the answer arrives: as in a host that runs its message loop only now and then
        // (a VST2 host's effEditIdle). The script must not wait for an end that has been and gone.
        auto& v = createView();
        // Set only once, to the moment the delayed answer is given; the script's timing is
        // measured from here.
        std::optional<std::chrono::steady_clock::time_point> answered;
        // The first answer for about:blank is held back by sleeping a second inside the callback,
        // which delays the answer until the load can already have ended.
        v.answerFor = [&] (const juce::String& url)
        {
            // Only the first time, so later asks for about:blank are answered at once.
            if (url == "about:blank" && ! answered)
            {
                juce::Thread::sleep (1000);
                answered = std::chrono::steady_clock::now();
            }

            return true;
        };

        v.goToURL ("about:blank");
        v.goToURL ("javascript:document.write('<img src=\"" + juce::String (server.urlFor ("/ping?written")) + "\">')");

        // The image request is proof that the written script ran.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return serverSaw ("/ping"); }, stepTimeout));
        // Confirms the delayed branch was taken, so the measurement below starts from a real
        // answer time.
        ASSERT_TRUE (answered.has_value());

        // Right after the answer; a view that held the script until its limit (10 s from the
        // load's start) is far later.
        const auto wait = std::chrono::steady_clock::now() - *answered;
        // The bound of 3 seconds lies well inside the 10 seconds a held script would take, so the
        // two cases cannot be confused.
        EXPECT_LT (wait, 3s) << std::chrono::duration_cast<std::chrono::milliseconds> (wait).count() << " ms";
    }

    TEST_F (WebViewTest, ScriptAfterARefusedLoadRunsInThePageThatStays)
    {
        auto& v = createView();
        ASSERT_TRUE (loadPage ("/page.html"));
        // Refuses only addresses containing "other"; /page.html itself and the script stay
        // allowed.
        v.answerFor = [] (const juce::String& url) { return ! url.contains ("other"); };

        v.goToURL (juce::String (server.urlFor ("/other.html")));
        EXPECT_TRUE (pageAnswers ("after-refusal"));
        // Refused before any request, so the server never saw the address.
        EXPECT_FALSE (serverSaw ("/other.html"));
    }

    //==============================================================================
    struct NavigationCase
    {
        const char* name;
        const char* script;     // run in /page.html
        const char* target;     // the address pageAboutToLoad must see, after the base URL
        const char* loadedPath; // the request that follows when allowed; null for fragments
        // The fragment the page reports once the change is allowed; null for the cases that load
        // another path.
        const char* hashWhenAllowed;
    };

    // Combined with allow and cancel below, the three cases give six tests.
    const NavigationCase navigationCases[] =
    {
        { "LinkClick",    "document.getElementById('link').click()", "/target.html",          "/target.html", nullptr },
        { "LocationHash", "location.hash='frag'",                    "/page.html#frag",       nullptr,        "frag" },
        { "LocationHref", "location.href='/other.html?x=1'",         "/other.html?x=1",       "/other.html",  nullptr },
    };

    class NavigationTest : public WebViewTest,
                           public ::testing::WithParamInterface<std::tuple<NavigationCase, bool>>
    {
    };

    TEST_P (NavigationTest, ReachesPageAboutToLoadWhichDecides)
    {
        // allow is the second tuple element: whether pageAboutToLoad accepts the target.
        const auto& [navigation, allow] = GetParam();
        // The full address pageAboutToLoad is expected to see, built from the server's base URL.
        const auto target = juce::String (server.urlFor (navigation.target));

        auto& v = createView();
        // Only the target is judged; every other address, including /page.html, is allowed so the
        // starting page loads.
        v.answerFor = [&] (const juce::String& url) { return url == target ? allow : true; };
        ASSERT_TRUE (loadPage ("/page.html"));

        v.goToURL ("javascript:void(" + juce::String (navigation.script) + ")");
        // On failure, every address that was asked about is printed to show what the view saw
        // instead.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return v.aboutToLoad.contains (target); }, stepTimeout))
            << "asked: " << v.aboutToLoad.joinIntoString (", ");

        // Cases that load a path check the server. The fragment case has no request to check, so
        // it asks the page for its hash.
        if (navigation.loadedPath != nullptr)
        {
            if (allow)
            {
                // When the target is allowed it must both finish and reach the server.
                EXPECT_TRUE (pumpMessagesUntil ([&] { return v.finished.contains (target); }, stepTimeout));
                EXPECT_TRUE (serverSaw (navigation.loadedPath));
            }
            else
            {
                // Cancelled: the old page goes on running and the address is never fetched.
                EXPECT_TRUE (pageAnswers ("still-running"));
                // Checked after pageAnswers has given the page time to run, so a fetch of the path
                // would already have been logged.
                EXPECT_FALSE (serverSaw (navigation.loadedPath));
                EXPECT_FALSE (v.finished.contains (target));
                EXPECT_TRUE (v.errors.isEmpty()) << v.errors.joinIntoString ("; ");
            }
        }
        else if (allow)
        {
            // The page reports its own hash in the ping query. For LocationHash the query is
            // "hash-frag".
            v.goToURL ("javascript:void(ping('hash-' + location.hash.substring(1)))");
            // Compares the query with "hash-" followed by the case's hashWhenAllowed, so the
            // allowed change must really have reached location.hash.
            EXPECT_TRUE (pumpMessagesUntil ([&] { return server.waitForRequest ([&] (auto& r) { return r.query() == "hash-" + std::string (navigation.hashWhenAllowed); }, 0ms).has_value(); },
                                            stepTimeout));
        }
        else
        {
            // WebKit changes the fragment without waiting for the answer; what is left
            // to check is that refusing it harms nothing.
            EXPECT_TRUE (pageAnswers ("still-running"));
            // A refused fragment must not be reported as a network error.
            EXPECT_TRUE (v.errors.isEmpty()) << v.errors.joinIntoString ("; ");
        }
    }

    // Each of the three cases runs once allowed and once cancelled.
    INSTANTIATE_TEST_SUITE_P (Navigations, NavigationTest,
                              ::testing::Combine (::testing::ValuesIn (navigationCases), ::testing::Bool()),
                              [] (const auto& testInfo)
                              {
                                  // Names such as LinkClickAllowed or LocationHashCancelled.
                                  return std::string (std::get<0> (testInfo.param).name)
                                       + (std::get<1> (testInfo.param) ? "Allowed" : "Cancelled");
                              });

    //==============================================================================
    TEST_F (WebViewTest, WindowOpenReachesNewWindowAttemptingToLoadAndOpensNothing)
    {
        auto& v = createView();
        ASSERT_TRUE (loadPage ("/page.html"));

        // Asked for with a relative address; the report below shows it resolved against the page's
        // base URL.
        v.goToURL ("javascript:void(window.open('/popup.html'))");
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! v.newWindows.isEmpty(); }, stepTimeout));
        // Only the first entry is checked; the wait above guaranteed there is one.
        EXPECT_EQ (v.newWindows[0], juce::String (server.urlFor ("/popup.html")));

        EXPECT_TRUE (pageAnswers ("after-popup"));
        // Nothing loaded the popup address, neither a new window nor the current page.
        EXPECT_FALSE (serverSaw ("/popup.html"));
    }

    TEST_F (WebViewTest, ClosedPortReachesPageLoadHadNetworkError)
    {
        auto& v = createView();
        ASSERT_TRUE (loadPage ("/page.html"));

        // Taken just before use, so nothing should be listening on this port by then.
        const auto unreachable = "http://127.0.0.1:" + juce::String (closedLocalPort()) + "/";
        v.goToURL (unreachable);

        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! v.errors.isEmpty(); }, stepTimeout));
        // Exactly one report for the one failed load.
        EXPECT_EQ (v.errors.size(), 1);
        // Without the error page, the failed address never finishes.
        EXPECT_FALSE (v.finished.contains (unreachable));

        // Without the error page the view keeps the page it had.
        EXPECT_TRUE (pageAnswers ("after-error"));
    }

    TEST_F (WebViewTest, NetworkErrorShowsTheErrorPageWhenAskedTo)
    {
        // Set before the load is given, so the first network error is already answered with true.
        auto& v = createView();
        v.showErrorPage = true;
        const auto unreachable = "http://127.0.0.1:" + juce::String (closedLocalPort()) + "/";
        v.goToURL (unreachable);

        // With the error page shown, the failed address itself finishes, because the error page is
        // loaded in its place.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return v.finished.contains (unreachable); }, stepTimeout))
            << "finished: " << v.finished.joinIntoString (", ");
        // The error page's own load does not add a second error report.
        EXPECT_EQ (v.errors.size(), 1);
    }

    //==============================================================================
    TEST_F (WebViewTest, HiddenViewUnloadsItsPageAndReloadsItWhenShown)
    {
        // true: hiding the view swaps its page for about:blank.
        auto& v = createView (true);
        ASSERT_TRUE (loadPage ("/page.html"));
        const auto url = juce::String (server.urlFor ("/page.html"));

        v.setVisible (false);
        // about:blank finishing is the sign that the page has been unloaded.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return v.finished.contains ("about:blank"); }, stepTimeout));

        // Any request after this point is counted as a reload from the server.
        const auto loadsBefore = server.getRequests().size();
        // Without clearing, the first load of the url would already satisfy the wait below.
        v.finished.clear();
        v.setVisible (true);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return v.finished.contains (url); }, stepTimeout));
        // The page came back by a new request, not from a page kept in memory.
        EXPECT_GT (server.getRequests().size(), loadsBefore);
    }

    TEST_F (WebViewTest, HiddenViewKeepsItsPageWhenAskedTo)
    {
        auto& v = createView (false);
        ASSERT_TRUE (loadPage ("/page.html"));

        v.setVisible (false);
        EXPECT_TRUE (pageAnswers ("hidden-but-running"));
        // Without unloading, hiding loads nothing, not even the blank page.
        EXPECT_FALSE (v.aboutToLoad.contains ("about:blank"));
    }

    //==============================================================================
    // What the screen shows over the view: the page's green, or the window's blue under it.
    const juce::Colour pageColour (0xff00c000), windowColour (0xff2040a0);

    // Its background uses the same channel values as pageColour, so a view showing this page
    // covers its area with that colour.
    const char* colouredPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>green</title></head>
<body style="margin:0; background:#00c000"></body></html>
)";

    // An invalid capture counts as no match, so a polling caller just tries again.
    float shareOfColour (const juce::Image& picture, juce::Colour colour)
    {
        if (! picture.isValid())
            return 0.0f;

        int matching = 0;

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto c = picture.getPixelAt (x, y);

                // Each channel may differ by less than 8. For the green 0xc0 (192) that accepts
                // 185 to 199.
                if (std::abs (c.getRed() - colour.getRed()) < 8 && std::abs (c.getGreen() - colour.getGreen()) < 8
                    && std::abs (c.getBlue() - colour.getBlue()) < 8)
                    ++matching;
            }

        // The share of matching pixels, from 0 to 1. The callers require more than 0.95.
        return (float) matching / (float) (picture.getWidth() * picture.getHeight());
    }

    /** A host's window that paints itself blue and holds the view in a box of its own. */
    class ColouredWindow : public juce::Component
    {
    public:
        // The box spans 300x200 at (50, 40) inside the 400x300 window, leaving a blue margin on
        // every side.
        ColouredWindow()
        {
            // Opaque, so the whole area is painted with windowColour and nothing shows through
            // where the view is gone.
            setOpaque (true);
            setBounds (0, 0, 400, 300);
            box.setBounds (50, 40, 300, 200);
            addAndMakeVisible (box);
        }

        void paint (juce::Graphics& g) override   { g.fillAll (windowColour); }

        juce::Component box;
    };

    // A way of taking the view off the screen and the matching way of bringing it back; both
    // receive the view and its host.
    struct HidingWay
    {
        const char* name;
        void (*hide) (webview::WebViewComponent&, ColouredWindow&);
        void (*show) (webview::WebViewComponent&, ColouredWindow&);
    };

    // Hides the view itself, hides its parent box, or detaches it from its parent.
    const HidingWay hidingWays[] =
    {
        { "ViewHidden",
          [] (webview::WebViewComponent& v, ColouredWindow&) { v.setVisible (false); },
          [] (webview::WebViewComponent& v, ColouredWindow&) { v.setVisible (true); } },
        { "ParentHidden",
          [] (webview::WebViewComponent&, ColouredWindow& w) { w.box.setVisible (false); },
          [] (webview::WebViewComponent&, ColouredWindow& w) { w.box.setVisible (true); } },
        { "RemovedFromItsPeer",
          [] (webview::WebViewComponent& v, ColouredWindow& w) { w.box.removeChildComponent (&v); },
          [] (webview::WebViewComponent& v, ColouredWindow& w) { w.box.addAndMakeVisible (v); } },
    };

    class HiddenViewTest : public WebViewTest,
                           public ::testing::WithParamInterface<std::tuple<HidingWay, bool>>
    {
    };

    TEST_P (HiddenViewTest, LeavesTheScreenAndComesBackAtItsBounds)
    {
        // unloadPageWhenHidden goes to the view's constructor and decides which request count is
        // checked at the end.
        const auto& [way, unloadPageWhenHidden] = GetParam();
        server.serve ("/green.html", colouredPage);

        // A host of its own, not the fixture's window, placed at (30, 30) on the desktop.
        ColouredWindow host;
        host.setTopLeftPosition (30, 30);
        host.addToDesktop (0);
        host.setVisible (true);

        // Owned locally instead of by the fixture, so it can be put inside host.box.
        auto v = std::make_unique<RecordingWebView> (unloadPageWhenHidden);
        v->setBounds (host.box.getLocalBounds());
        host.box.addAndMakeVisible (*v);

        const auto url = juce::String (server.urlFor ("/green.html"));
        v->goToURL (url);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return v->finished.contains (url); }, stepTimeout));

        // The box's bounds in host coordinates shifted by the host's screen position. With the
        // host at (30, 30), the box gives (80, 70, 300, 200).
        const auto viewOnScreen = host.box.getBounds() + host.getScreenPosition();
        // Captures that screen area again and again until more than 95% of it matches the colour,
        // or until stepTimeout.
        const auto shows = [&] (juce::Colour colour)
        {
            return pumpMessagesUntil ([&] { return shareOfColour (testsupport::captureScreen (viewOnScreen), colour) > 0.95f; },
                                      stepTimeout);
        };

        // Until the page is seen, the checks after hiding would say nothing.
        ASSERT_TRUE (shows (pageColour)) << "the page is not on the screen";

        way.hide (*v, host);
        // Blue over the box means that the view's own window left the screen too, not just the
        // component.
        EXPECT_TRUE (shows (windowColour)) << "the web view's window stayed on the screen";

        way.show (*v, host);
        EXPECT_TRUE (shows (pageColour)) << "the page did not come back over the view";

        // Hidden and back without being asked to unload, the page was not loaded again.
        if (! unloadPageWhenHidden)
        {
            // Exactly one request for /green.html, the load at the start.
            const auto requests = server.getRequests();
            EXPECT_EQ (std::count_if (requests.begin(), requests.end(), [] (auto& r) { return r.path() == "/green.html"; }), 1);
        }

        // The view goes before its host leaves the desktop.
        v.reset();
        host.removeFromDesktop();
    }

    INSTANTIATE_TEST_SUITE_P (HidingWays, HiddenViewTest,
                              ::testing::Combine (::testing::ValuesIn (hidingWays), ::testing::Bool()),
                              [] (const auto& info)
                              {
                                  // Names such as ParentHiddenUnloading or
                                  // RemovedFromItsPeerKeepingThePage.
                                  return std::string (std::get<0> (info.param).name)
                                       + (std::get<1> (info.param) ? "Unloading" : "KeepingThePage");
                              });

    //==============================================================================
    TEST_F (WebViewTest, HelperStartsOnlyOnScreenAndTakesTheAddressesGivenBefore)
    {
        // Built but not yet added to any window, so the view is on no screen.
        view = std::make_unique<RecordingWebView> (false);
        view->setBounds (window.getLocalBounds());

        // Given before the view is on any screen: a page, then a script that leaves it for another.
        const auto page = juce::String (server.urlFor ("/page.html"));
        const auto target = juce::String (server.urlFor ("/target.html"));
        // Given before any page exists. It is dropped, as the check on /other.html below shows.
        view->goToURL ("javascript:void(location.href='/other.html')"); // no page yet to run in
        view->goToURL (page);
        view->goToURL ("javascript:void(location.href='/target.html')");

        // Sized, but hidden on its window: still nothing started.
        view->setVisible (false);
        // addChildComponent adds the view without making it visible.
        window.addChildComponent (*view);
        // Gives a helper time to start, if one were going to.
        pumpMessagesFor (500ms);
        EXPECT_TRUE (childProcesses().empty());
        // No request at all: the page given above is held until the view is shown.
        EXPECT_TRUE (server.getRequests().empty());

        view->setVisible (true);
        // The target finishing shows that the second script ran after the page it was given for.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return view->finished.contains (target); }, stepTimeout))
            << "finished: " << view->finished.joinIntoString (", ");
        // Exactly one helper, started by showing the view.
        EXPECT_EQ (childProcesses().size(), 1u);

        // In the order given: the script ran in the page, after it had loaded.
        EXPECT_EQ (view->finished.indexOf (page), 0) << view->finished.joinIntoString (", ");
        // The first script never ran.
        EXPECT_FALSE (serverSaw ("/other.html"));
        EXPECT_TRUE (view->errors.isEmpty()) << view->errors.joinIntoString ("; ");
    }

    TEST_F (WebViewTest, HelperThatCannotOpenTheDisplayIsNotStartedAgainByItselfButForTheNextPage)
    {
        // The helper inherits the environment; this process keeps its own connection.
        const std::string savedDisplay (std::getenv ("DISPLAY"));
        // A display the helper is expected not to be able to open; this process keeps the
        // connection it already has.
        setenv ("DISPLAY", ":4711", 1);
        auto& v = createView();
        // The result is kept and DISPLAY restored before the assert, so a failed assert does not
        // leave later tests under the wrong display.
        const auto reported = pumpMessagesUntil ([&] { return ! v.errors.isEmpty(); }, stepTimeout);
        setenv ("DISPLAY", savedDisplay.c_str(), 1);
        ASSERT_TRUE (reported);
        // The report must be about the display, not about the page.
        EXPECT_TRUE (v.errors[0].contains ("display")) << v.errors[0];

        // Shown again, or given a blank page or a script: nothing starts.
        v.setVisible (false);
        // Hiding and showing again must not retry the helper.
        v.setVisible (true);
        v.goToURL ("about:blank");
        v.goToURL ("javascript:void(0)");
        // Waits long enough for any retry to have reported, so a second error would be counted
        // below.
        pumpMessagesFor (500ms);
        EXPECT_EQ (v.errors.size(), 1);
        EXPECT_TRUE (childProcesses().empty());

        // The display is there now: the next page starts a helper, which loads it.
        ASSERT_TRUE (loadPage ("/page.html"));
        // One helper, started by the page load after the display was restored.
        EXPECT_EQ (childProcesses().size(), 1u);
        // The successful load added no report.
        EXPECT_EQ (v.errors.size(), 1) << v.errors.joinIntoString ("; ");
    }

    //==============================================================================
    TEST_F (WebViewTest, MissingHelperFailsEachPageOnceAndStartsNothing)
    {
        // The second constructor argument names a helper file that does not exist.
        view = std::make_unique<RecordingWebView> (false, juce::File ("/nonexistent/quorzel-webview-helper"));
        window.addAndMakeVisible (*view);

        view->goToURL (juce::String (server.urlFor ("/page.html")));
        // The refresh, given right after the address, must not add a second report.
        view->refresh();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! view->errors.isEmpty(); }, stepTimeout));
        // Leaves time for any late duplicate report, so the count below is final.
        pumpMessagesFor (300ms);

        // One report for the address and the refresh together.
        EXPECT_EQ (view->errors.size(), 1);
        EXPECT_TRUE (view->errors[0].contains ("helper not found")) << view->errors[0];

        // Each page given later fails once, as one that cannot be reached; the blank page, a
        // script and showing the view again do not try.
        for (int page = 2; page <= 4; ++page)
        {
            // Neither the blank page nor the script counts as a page that fails.
            view->goToURL ("about:blank");
            view->goToURL ("javascript:void(0)");
            view->setVisible (false);
            view->setVisible (true);
            view->goToURL (juce::String (server.urlFor ("/page.html")));
            // The page number equals the expected report count; on the third pass the third report
            // is awaited.
            ASSERT_TRUE (pumpMessagesUntil ([&] { return view->errors.size() >= page; }, stepTimeout));
            pumpMessagesFor (300ms);
            EXPECT_EQ (view->errors.size(), page);
            // Each report names the missing helper.
            EXPECT_TRUE (view->errors[page - 1].contains ("helper not found")) << view->errors[page - 1];
        }

        // Nothing was ever started and nothing reached the server.
        EXPECT_TRUE (childProcesses().empty());
        EXPECT_TRUE (server.getRequests().empty());
    }

    TEST_F (WebViewTest, HelperInheritsNoDescriptorAndNoSignalMaskOfTheHost)
    {
        // What a bare fork would pass on: an open file without close-on-exec and a
        // blocked signal.
        const auto leakedPath = juce::File::createTempFile ("webview-leak").getFullPathName().toStdString();
        // Opened without O_CLOEXEC, so a plain exec would pass it on to the child.
        const auto leakedFd = ::open (leakedPath.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE (leakedFd, 0);

        sigset_t blocked, previous;
        sigemptyset (&blocked);
        sigaddset (&blocked, SIGUSR2);
        // Blocked on this thread before the view starts its helper, and restored right after the
        // load.
        pthread_sigmask (SIG_BLOCK, &blocked, &previous);

        createView();
        const auto loaded = loadPage ("/page.html");
        // Restored before the assert, so a failed load does not leave SIGUSR2 blocked for later
        // tests.
        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        ASSERT_TRUE (loaded);

        const auto children = childProcesses();
        ASSERT_EQ (children.size(), 1u);
        // The helper's /proc directory, read for its descriptors and its signal mask.
        const auto procDir = juce::File ("/proc/" + juce::String (children[0]));

        // Every open descriptor of the helper is a link; none may point at the leaked file.
        for (auto& fd : procDir.getChildFile ("fd").findChildFiles (juce::File::findFiles, false))
            EXPECT_NE (fd.getLinkedTarget().getFullPathName().toStdString(), leakedPath);

        // SigBlk is a hexadecimal mask with bit (n - 1) for signal n.
        juce::StringArray status;
        status.addLines (procDir.getChildFile ("status").loadFileAsString());

        for (auto& line : status)
            if (line.startsWith ("SigBlk:"))
                EXPECT_EQ (line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() & (1ll << (SIGUSR2 - 1)), 0) << line;

        ::close (leakedFd);
        ::unlink (leakedPath.c_str());
    }

    //==============================================================================
    struct HelperDeath
    {
        const char* name;
        bool killPageProcess; // else the helper itself
        // A substring the single error report must contain for this way of dying.
        const char* reported;
    };

    // Killing the helper reports the signal. Killing WebKit's page process reports the helper's
    // own exit status.
    const HelperDeath helperDeaths[] =
    {
        { "HelperKilled",      false, "signal 9" },
        { "PageProcessKilled", true,  "exited with status 3" },
    };

    class HelperDeathTest : public WebViewTest,
                            public ::testing::WithParamInterface<HelperDeath>
    {
    };

    TEST_P (HelperDeathTest, IsReportedOnceAndTheNextAddressStartsANewHelper)
    {
        auto& v = createView();
        ASSERT_TRUE (loadPage ("/page.html"));

        const auto children = childProcesses();
        ASSERT_EQ (children.size(), 1u);
        // Kept to check afterwards that its whole group is gone and that a different helper
        // replaces it.
        const auto helper = children[0];

        if (GetParam().killPageProcess)
        {
            std::vector<pid_t> pageProcesses;
            // Looked for in the helper's process group. The name is cut to 15 characters, as Linux
            // shows command names; the loop waits until such a process exists.
            ASSERT_TRUE (pumpMessagesUntil ([&] { return ! (pageProcesses = processesInGroupNamed (helper, "WebKitWebProces")).empty(); }, stepTimeout));
            ::kill (pageProcesses.front(), SIGKILL);
        }
        else
        {
            ::kill (helper, SIGKILL);
        }

        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! v.errors.isEmpty(); }, stepTimeout));
        // GetParam chooses which text the report must contain.
        EXPECT_TRUE (v.errors[0].contains (GetParam().reported)) << v.errors[0];

        // Reported once, reaped, and nothing of the old helper's group is left.
        pumpMessagesFor (300ms);
        // Pumped for a while so that a second report would have come.
        EXPECT_EQ (v.errors.size(), 1);
        EXPECT_TRUE (childProcesses().empty());
        // Waits until no process of the old helper's group is alive, page processes included.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return countLiveProcessesInGroup (helper) == 0; }, stepTimeout));

        // A script has no page to run in; the next address starts a new helper, which loads it.
        v.goToURL ("javascript:void(0)");
        // A script alone starts no helper.
        pumpMessagesFor (300ms);
        EXPECT_TRUE (childProcesses().empty());

        // Cleared so that loadPage waits for the new helper's load, not the earlier one.
        v.finished.clear();
        ASSERT_TRUE (loadPage ("/page.html"));
        EXPECT_TRUE (pageAnswers ("after-restart"));

        const auto newChildren = childProcesses();
        ASSERT_EQ (newChildren.size(), 1u);
        // A new process, not the killed one.
        EXPECT_NE (newChildren[0], helper);
        // The restart added no report.
        EXPECT_EQ (v.errors.size(), 1);
    }

    INSTANTIATE_TEST_SUITE_P (Deaths, HelperDeathTest, ::testing::ValuesIn (helperDeaths),
                              [] (const auto& info) { return std::string (info.param.name); });

    // Runs a hundred create, load and destroy cycles, then compares descriptor counts with the
    // count taken before them.
    TEST_F (WebViewTest, HundredCyclesLeaveNoProcessAndNoDescriptor)
    {
        // One cycle first: JUCE and X open what they keep for the process's lifetime.
        createView();
        ASSERT_TRUE (loadPage ("/page.html"));
        // Descriptors opened by this first cycle are counted in the baseline taken below.
        view.reset();

        const auto descriptorsBefore = countOpenFileDescriptors();

        for (int cycle = 0; cycle < 100; ++cycle)
        {
            // Each failure message names its cycle.
            SCOPED_TRACE ("cycle " + std::to_string (cycle));
            auto& v = createView();
            ASSERT_TRUE (loadPage ("/page.html"));

            const auto children = childProcesses();
            // One helper per view.
            ASSERT_EQ (children.size(), 1u);

            // On a loaded machine a killed helper may outlast the view's own wait and be
            // reaped by the reaper thread a moment later; it must still be gone.
            view.reset();
            // Destroying the view must leave no helper child, even if reaping comes a little after
            // the view's destruction.
            EXPECT_TRUE (pumpMessagesUntil ([] { return childProcesses().empty(); }, stepTimeout));
            // children[0] is copied out, so it is still readable after the view is gone.
            ASSERT_TRUE (pumpMessagesUntil ([&] { return countLiveProcessesInGroup (children[0]) == 0; }, stepTimeout));
            // v refers to the view already destroyed and is not used after the reset.
            juce::ignoreUnused (v);
        }

        // Every cycle must have closed all it opened.
        EXPECT_EQ (countOpenFileDescriptors(), descriptorsBefore);
    }
}

//==============================================================================
// A host that dies without a word: its helper and WebKit's processes must end too. The
// host is this program again, running the disabled test below in a process of its own.
TEST (WebViewHostDeath, HelperEndsWithItsHost)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the host; only the copy made by dup2 below reaches it,
    // since dup2 leaves the new descriptor without close-on-exec.
    ASSERT_EQ (pipe2 (pipeFds, O_CLOEXEC), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The write end becomes descriptor 3 in the host, matching reportFd in the test it runs.
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 3);

    // The host is this same test executable.
    const std::string executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    // Disabled tests are skipped unless this flag is passed, and the filter selects the one host
    // test.
    const char* argv[] = { executable.c_str(), "--gtest_also_run_disabled_tests",
                           "--gtest_filter=WebViewHostProcess.DISABLED_ShowsAPageUntilKilled", nullptr };
    pid_t host = -1;
    ASSERT_EQ (posix_spawn (&host, executable.c_str(), &actions, nullptr, const_cast<char**> (argv), environ), 0);
    // The child is running, so the spawn actions are no longer needed.
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeFds[1]);

    // The host writes its helper's process id once the page is up.
    std::string reply;
    // Each poll waits up to 30 seconds for more bytes.
    pollfd pfd { pipeFds[0], POLLIN, 0 };

    // Reads until a full line arrives, poll times out or fails, or the pipe ends.
    while (reply.find ('\n') == std::string::npos && ::poll (&pfd, 1, 30000) > 0)
    {
        char buffer[64];
        const auto n = ::read (pipeFds[0], buffer, sizeof (buffer));

        // 0 means the host closed its end, for example by ending early; -1 means a failed read.
        if (n <= 0)
            break;

        reply.append (buffer, static_cast<std::size_t> (n));
    }

    ::close (pipeFds[0]);
    ::kill (host, SIGKILL);
    // waitpid reaps the killed host, so no zombie of it stays behind.
    int status = 0;
    ::waitpid (host, &status, 0);

    // atoi reads the leading digits. An empty or broken reply gives 0 and fails the assert below.
    const auto helper = static_cast<pid_t> (std::atoi (reply.c_str()));
    ASSERT_GT (helper, 0) << "the host did not report its helper: " << reply;

    // The helper must end without any action by this test, as the only result of its host's death.
    const auto deadline = std::chrono::steady_clock::now() + stepTimeout;

    // Polls every 20 ms until the group is empty or the deadline passes.
    while (countLiveProcessesInGroup (helper) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (20ms);

    EXPECT_EQ (countLiveProcessesInGroup (helper), 0);
}

TEST (WebViewHostProcess, DISABLED_ShowsAPageUntilKilled)
{
    // Set up by the calling test's dup2; running this test alone leaves it unconnected.
    constexpr int reportFd = 3;
    testfixtures::LocalHttpServer server;
    server.serve ("/page.html", testPage);

    juce::Component window;
    window.setBounds (0, 0, 300, 200);
    window.addToDesktop (0);
    window.setVisible (true);

    RecordingWebView v (false);
    v.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (v);
    const auto url = juce::String (server.urlFor ("/page.html"));
    v.goToURL (url);
    // The helper id is only reported once the page has finished loading.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return v.finished.contains (url); }, stepTimeout));

    const auto children = childProcesses();
    ASSERT_EQ (children.size(), 1u);
    const auto line = std::to_string (children[0]) + "\n";
    // One line with the helper's process id, the form the parent reads.
    ASSERT_EQ (::write (reportFd, line.data(), line.size()), static_cast<ssize_t> (line.size()));

    // Killed by the test above long before this ends.
    pumpMessagesFor (60s);
    // Only reached if nobody kills this process before the message pumping ends.
    window.removeChildComponent (&v);
}

//==============================================================================
// Run with no display at all (see CMakeLists.txt): a view that is never on a screen starts
// nothing, and nothing it is given can hang or raise a signal.
TEST (WebViewWithoutDisplay, IsBuiltAndDestroyedAndStartsNothing)
{
    // A write that raised SIGPIPE would end the test here.
    const auto previous = std::signal (SIGPIPE, SIG_DFL);
    const auto* display = std::getenv ("DISPLAY");
    // An unset DISPLAY is saved as empty.
    const std::string savedDisplay (display != nullptr ? display : "");
    // Unset, DISPLAY would mean ":0" to JUCE, which may be another server on the machine.
    setenv ("DISPLAY", "quorzel-no-display", 1);

    {
        // Never added to a window or the desktop.
        RecordingWebView v (false);
        v.setSize (300, 200);

        // Gives addresses again and again for one second.
        const auto deadline = std::chrono::steady_clock::now() + 1s;

        while (std::chrono::steady_clock::now() < deadline)
        {
            // A loopback address that no helper ever tries, since none is started.
            v.goToURL ("http://127.0.0.1:1/");
            v.goToURL ("javascript:void(0)");
            // Lets queued work run between rounds.
            pumpMessagesFor (20ms);
        }

        EXPECT_TRUE (childProcesses().empty());
        // A view that never tries to load reports no network error either.
        EXPECT_TRUE (v.errors.isEmpty()) << v.errors.joinIntoString ("; ");
    }

    // Destroying the view started nothing on the way out.
    EXPECT_TRUE (childProcesses().empty());

    // Restored only if there was a value to restore.
    if (! savedDisplay.empty())
        setenv ("DISPLAY", savedDisplay.c_str(), 1);

    // Puts back the SIGPIPE handler saved at the start.
    std::signal (SIGPIPE, previous);
}
