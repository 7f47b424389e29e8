// The plug-in's window as a JUCE-based host opens it: its size on a screen with room for it, the
// offline overlay on the screen, and pictures of both, saved for a person to look at.
#include "hostedformat.h"
#include "jucehost.h"
#include "../support/leftovers.h"
#include "../support/messagepump.h"
#include "../support/screenpicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace
{
    using testsupport::BrowserArea;

    constexpr auto screenTimeout = std::chrono::seconds (30);

    /** What the screen shows over the game browser's area of a window at its full size. */
    juce::Image browserAreaOf (const juce::Component& window)
    {
        return testsupport::captureScreen (window.getScreenBounds().withHeight (900));
    }

    bool overlayIsOnTheScreen (const juce::Component& window, juce::Image& picture)
    {
        return testsupport::pumpMessagesUntil ([&]
        {
            picture = browserAreaOf (window);
            return testsupport::whatBrowserAreaShows (picture) == BrowserArea::offlineOverlay;
        }, screenTimeout);
    }

    class PluginWindowTest : public testing::TestWithParam<HostedFormat>
    {
    protected:
        JuceHost host;
    };
}

TEST_P (PluginWindowTest, OpensAtItsFullSizeAndShowsTheWholeEditor)
{
    const auto& format = GetParam();
    auto instance = host.createInstance (format.formatName, format.getPlugin(), 48000.0, 512);
    ASSERT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditor());
    ASSERT_NE (window, nullptr);

    window->setTopLeftPosition (20, 20);
    window->addToDesktop (0);
    window->setVisible (true);

    // The screen is 1200 high: the window has room for its 500 x 1000 and keeps it.
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return window->getWidth() == 500 && window->getHeight() == 1000; },
                                    std::chrono::seconds (20)))
        << window->getWidth() << " x " << window->getHeight();

    // The product's game page cannot be reached here: the offline overlay is on the screen, over
    // the web view's window, which is hidden under it.
    juce::Image overlay;
    const auto overlayShown = overlayIsOnTheScreen (*window, overlay);
    testsupport::savePicture (overlay, juce::String ("editor-") + format.formatName + "-offline.png");
    EXPECT_TRUE (overlayShown) << "the screen shows " << testsupport::describe (testsupport::whatBrowserAreaShows (overlay));

    // Let the strip and the button be drawn before the picture of the whole window is taken.
    testsupport::pumpMessagesFor (std::chrono::seconds (2));
    const auto picture = testsupport::captureScreen (window->getScreenBounds());
    ASSERT_TRUE (picture.isValid());

    // Below the page: the strip's white keys on the left, the support button's area on the right.
    EXPECT_GT (picture.getPixelAt (5, 940).getBrightness(), 0.8f);
    EXPECT_NE (picture.getPixelAt (450, 950), picture.getPixelAt (5, 940));
    testsupport::savePicture (picture, juce::String ("editor-") + format.formatName + ".png");

    window.reset();
}

INSTANTIATE_TEST_SUITE_P (BuiltPlugins, PluginWindowTest, testing::ValuesIn (hostedFormats));

//==============================================================================
// Twenty openings and closings of the VST3 window in this one host process, offline: each shows
// the overlay on the screen, and each close leaves no process of the plug-in's and no window of
// its web view on the X server.
TEST (PluginWindowCycles, Vst3WindowLeavesNothingBehindWhenClosed)
{
    JuceHost host;
    auto instance = host.createInstance ("VST3", BuiltPlugins::getVst3Bundle(), 48000.0, 512);

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        std::set<pid_t> helpers;

        {
            std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditor());
            ASSERT_NE (window, nullptr);
            window->setTopLeftPosition (20, 20);
            window->addToDesktop (0);
            window->setVisible (true);

            juce::Image overlay;
            const auto shown = overlayIsOnTheScreen (*window, overlay);

            if (! shown)
                testsupport::savePicture (overlay, "editor-VST3-cycle-" + juce::String (cycle) + ".png");

            ASSERT_TRUE (shown) << "the screen shows " << testsupport::describe (testsupport::whatBrowserAreaShows (overlay));

            for (auto pid : testsupport::childProcessesNamed (testsupport::helperCommandName))
                helpers.insert (pid);

            ASSERT_EQ (helpers.size(), 1u) << "the plug-in's web view helper, as ps --ppid lists it";
            EXPECT_GT (testsupport::countWindowsOfProcesses (helpers), 0);
        }

        EXPECT_TRUE (testsupport::childProcessesNamed (testsupport::helperCommandName).empty());
        EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return testsupport::countLiveProcessesInGroup (*helpers.begin()) == 0; }, screenTimeout));
        EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return testsupport::countWindowsOfProcesses (helpers) == 0; }, screenTimeout));
    }
}
