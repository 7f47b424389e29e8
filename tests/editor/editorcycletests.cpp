// Twenty openings and closings of the window in one host process, offline and with the game page
// showing by turns: each close leaves no process and no window of the web view behind, and each offline
// opening shows the overlay on the screen.
#include "openeditor.h"
#include "standingamepage.h"

#include <bridgetestsupport.h>
#include "../support/leftovers.h"
#include "../support/screenpicture.h"

#include <gtest/gtest.h>

#include <set>

using namespace std::chrono_literals;
using bridgetests::pumpMessagesUntil;
using testsupport::BrowserArea;

namespace editortests
{
namespace
{
    constexpr auto screenTimeout = 30s;
    constexpr int cycles = 20;

    juce::Image screenOverBrowser (const OpenEditor& window)
    {
        const auto area = window.hostWindow.getLocalArea (&window.browser(), window.browser().getLocalBounds());
        return testsupport::captureScreen (area + window.hostWindow.getScreenPosition());
    }

    bool screenShows (const OpenEditor& window, BrowserArea expected)
    {
        return pumpMessagesUntil ([&] { return testsupport::whatBrowserAreaShows (screenOverBrowser (window)) == expected; },
                                  screenTimeout);
    }

    TEST (EditorCycles, EachCloseLeavesNoProcessAndNoWindowOfTheWebView)
    {
        StandInGamePage page;
        ASSERT_TRUE (page.isRunning());

        // JUCE keeps a window or two of its own once the first one has been made; they are
        // counted after the first cycle.
        int windowsAfterFirstClose = -1;

        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            // Every other window is closed with the game running in it, the others offline.
            const auto showTheGamePage = cycle % 2 == 1;
            SCOPED_TRACE ("cycle " + std::to_string (cycle) + (showTheGamePage ? " (game page)" : " (offline)"));
            std::set<pid_t> helpers;

            {
                OpenEditor window;

                // The product's game page cannot load here: the overlay comes up on the screen.
                ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isOffline(); }, screenTimeout));
                ASSERT_TRUE (screenShows (window, BrowserArea::offlineOverlay));

                if (showTheGamePage)
                {
                    // A click on the overlay, with the game reachable (the stand-in page takes the
                    // place of the product's address): the game runs in the view.
                    const auto area = window.hostWindow.getLocalArea (&window.browser(), window.browser().getLocalBounds());
                    click (window.hostWindow, area.getCentre().toFloat());
                    page.open (window.browser());
                    ASSERT_TRUE (screenShows (window, BrowserArea::standInGamePage));
                }

                for (auto pid : testsupport::childProcessesNamed (testsupport::helperCommandName))
                    helpers.insert (pid);

                ASSERT_EQ (helpers.size(), 1u);

                // The helper's windows are told apart by their process id.
                EXPECT_GT (testsupport::countWindowsOfProcesses (helpers), 0);
            }

            // Closed: the helper is reaped at once, and its group and windows are gone.
            EXPECT_TRUE (testsupport::childProcessesNamed (testsupport::helperCommandName).empty());
            EXPECT_TRUE (pumpMessagesUntil ([&] { return testsupport::countLiveProcessesInGroup (*helpers.begin()) == 0; }, 20s));
            EXPECT_TRUE (pumpMessagesUntil ([&] { return testsupport::countWindowsOfProcesses (helpers) == 0; }, 20s));
            if (cycle == 0)
                windowsAfterFirstClose = testsupport::countAllWindows();
            else
                EXPECT_TRUE (pumpMessagesUntil ([&] { return testsupport::countAllWindows() <= windowsAfterFirstClose; }, 20s))
                    << testsupport::countAllWindows() << " windows, " << windowsAfterFirstClose << " after the first cycle";
        }
    }
}
} // namespace editortests
