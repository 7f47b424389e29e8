// The editor's states as the screen shows them: pictures read back from the X server over the
// browser's area, the real web view's window included, compared with what JUCE itself paints there.
#include "openeditor.h"
#include "standingamepage.h"

#include <bridgetestsupport.h>
#include <LocalHttpServer.h>
#include "../support/screenpicture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
using bridgetests::LogCapture;
using bridgetests::pumpMessagesFor;
using bridgetests::pumpMessagesUntil;
using testsupport::BrowserArea;

namespace editortests
{
namespace
{
    // Generous: WebKit's first start on a busy two-core machine takes seconds.
    constexpr auto screenTimeout = 30s;

    juce::String unreachableAddress()
    {
        testfixtures::LocalHttpServer stopped;
        return juce::String (stopped.urlFor ("/static/quorzel/index.html?4"));
    }

    /** The browser's area of the window, in the host window's coordinates (the container's
        scale applied).
    */
    juce::Rectangle<int> browserAreaIn (const OpenEditor& window)
    {
        return window.hostWindow.getLocalArea (&window.browser(), window.browser().getLocalBounds());
    }

    /** The screen over the browser's area. */
    juce::Image screenOverBrowser (const OpenEditor& window)
    {
        return testsupport::captureScreen (browserAreaIn (window) + window.hostWindow.getScreenPosition());
    }

    /** What JUCE paints over the browser's area: the components only, no foreign window. */
    juce::Image paintedOverBrowser (OpenEditor& window)
    {
        return window.hostWindow.createComponentSnapshot (browserAreaIn (window));
    }

    ::testing::AssertionResult screenShows (OpenEditor& window, BrowserArea expected, const juce::String& pictureName,
                                            std::chrono::milliseconds timeout = screenTimeout)
    {
        auto last = BrowserArea::somethingElse;
        juce::Image picture;

        const auto shows = [&]
        {
            picture = screenOverBrowser (window);
            last = testsupport::whatBrowserAreaShows (picture);
            return last == expected;
        };

        const auto ok = pumpMessagesUntil (shows, timeout);
        testsupport::savePicture (picture, pictureName + ".png");

        if (! ok)
            return ::testing::AssertionFailure() << "the screen shows " << testsupport::describe (last)
                                                 << ", not " << testsupport::describe (expected)
                                                 << " (see output/" << pictureName << ".png)";

        return ::testing::AssertionSuccess();
    }

    /** The overlay is on the screen exactly as JUCE paints it: no window of the web view over it. */
    ::testing::AssertionResult overlayIsOnTheScreen (OpenEditor& window, const juce::String& pictureName)
    {
        if (auto shown = screenShows (window, BrowserArea::offlineOverlay, pictureName); ! shown)
            return shown;

        juce::Image screen, painted;
        const auto same = pumpMessagesUntil ([&]
        {
            screen = screenOverBrowser (window);
            painted = paintedOverBrowser (window);
            return testsupport::looksTheSame (screen, painted);
        }, 10s);

        if (! same)
        {
            testsupport::savePicture (painted, pictureName + "-painted.png");
            return ::testing::AssertionFailure() << "the screen differs from the overlay as JUCE paints it (see output/"
                                                 << pictureName << ".png and " << pictureName << "-painted.png)";
        }

        return ::testing::AssertionSuccess();
    }

    //==============================================================================
    struct WindowScale
    {
        const char* name;
        int containerHeight; // the container keeps 1:2
    };

    const WindowScale windowScales[] = { { "FullSize", 1000 }, { "ScaledByTheContainer", 600 } };

    class EditorScreen : public ::testing::TestWithParam<WindowScale>
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (page.isRunning());
            const auto height = GetParam().containerHeight;
            window.container->setSize (height / 2, height);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isOffline(); }, screenTimeout));
        }

        void TearDown() override
        {
            if (HasFailure())
                std::cerr << "Log:\n" << log.lines.joinIntoString ("\n") << std::endl;
        }

        juce::String pictureName (const char* state) const
        {
            return juce::String ("editor-") + GetParam().name + "-" + state;
        }

        LogCapture log;
        StandInGamePage page;
        OpenEditor window;
    };

    TEST_P (EditorScreen, OfflineOverlayReloadAndGamePageAsTheScreenShowsThem)
    {
        // Offline (the product's game page cannot load here): the overlay, and nothing of the web
        // view, which is hidden under it.
        ASSERT_TRUE (window.isOffline());
        ASSERT_TRUE (overlayIsOnTheScreen (window, pictureName ("offline")));

        // A click: the web view comes back with a built-in page (the loading page), and the game
        // page, which cannot load, brings the overlay back.
        const auto centre = browserAreaIn (window).getCentre().toFloat();
        click (window.hostWindow, centre);
        ASSERT_TRUE (screenShows (window, BrowserArea::builtInPage, pictureName ("reloading")));
        ASSERT_TRUE (overlayIsOnTheScreen (window, pictureName ("offline-again")));

        // A click when the game can be reached (the stand-in page, asked for right after the
        // reload's own address, takes its place): the game page is on the screen.
        click (window.hostWindow, centre);
        page.open (window.browser());
        ASSERT_TRUE (screenShows (window, BrowserArea::standInGamePage, pictureName ("game")));
        EXPECT_FALSE (window.isOffline());

        // The game page fails: back to the overlay.
        window.browser().goToURL (unreachableAddress());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isOffline(); }, screenTimeout));
        ASSERT_TRUE (overlayIsOnTheScreen (window, pictureName ("offline-from-game")));
    }

    INSTANTIATE_TEST_SUITE_P (WindowScales, EditorScreen, ::testing::ValuesIn (windowScales),
                              [] (const auto& info) { return std::string (info.param.name); });
}
} // namespace editortests
