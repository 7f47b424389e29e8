// The VST3 window when its web view's helper is missing from the bundle, as a user meets it: the
// offline overlay on the screen at opening and back after every click on it, and the page loaded
// with the next click once the helper is in the bundle again.
#include "builtplugins.h"
#include "jucehost.h"
#include "pluginlogs.h"
#include "../support/leftovers.h"
#include "../support/messagepump.h"
#include "../support/screenclick.h"
#include "../support/screenpicture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
    using testsupport::BrowserArea;

    constexpr auto screenTimeout = std::chrono::seconds (30);
    constexpr auto helperName = "quorzel-webview-helper";
    const juce::String startFailure ("Network Error: The web view could not start");

    /** A copy of the built VST3 bundle in a folder of its own, removed with it. */
    struct BundleCopy
    {
        BundleCopy()
        {
            folder.createDirectory();
            BuiltPlugins::getVst3Bundle().copyDirectoryTo (bundle);
        }

        ~BundleCopy()   { folder.deleteRecursively(); }

        juce::File helper() const   { return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (helperName); }

        const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("quorzel-bundle", {}) };
        const juce::File bundle { folder.getChildFile ("Quorzel.vst3") };
    };

    juce::Image browserAreaOf (const juce::Component& window)
    {
        return testsupport::captureScreen (window.getScreenBounds().withHeight (900));
    }

    juce::String redShare (const juce::Image& picture)
    {
        return juce::String (testsupport::redShareOfBrowserArea (picture), 3);
    }

    int countLogLines (const PluginLogs& logs, const juce::String& start)
    {
        int count = 0;

        for (const auto& file : logs.getNewFiles())
            count += PluginLogs::countLines (file, start);

        return count;
    }

    /** Waits until the log holds `failures` failed starts and the overlay is on the screen. */
    ::testing::AssertionResult overlayIsBackAfter (const juce::Component& window, const PluginLogs& logs,
                                                   int failures, const juce::String& pictureName)
    {
        juce::Image picture;
        const auto back = testsupport::pumpMessagesUntil ([&]
        {
            picture = browserAreaOf (window);
            return countLogLines (logs, startFailure) == failures
                && testsupport::whatBrowserAreaShows (picture) == BrowserArea::offlineOverlay;
        }, screenTimeout);

        testsupport::savePicture (picture, pictureName + ".png");
        std::cout << pictureName << ": red share of the game's area " << redShare (picture)
                  << ", failed starts logged " << countLogLines (logs, startFailure) << std::endl;

        if (! back)
            return ::testing::AssertionFailure() << "the screen shows " << testsupport::describe (testsupport::whatBrowserAreaShows (picture))
                                                 << " (red share " << redShare (picture) << ") and the log has "
                                                 << countLogLines (logs, startFailure) << " failed starts, not " << failures
                                                 << " (see output/" << pictureName << ".png)";

        return ::testing::AssertionSuccess();
    }
}

TEST (PluginWindowWithoutHelper, OverlayComesBackAfterEveryClickAndTheNextClickUsesTheHelperOnceItIsThere)
{
    const BundleCopy copy;
    const auto originalHelper = BuiltPlugins::getVst3Library().getSiblingFile (helperName);
    ASSERT_TRUE (copy.helper().existsAsFile());
    ASSERT_TRUE (copy.helper().deleteFile());

    const PluginLogs logs;
    JuceHost host;
    auto instance = host.createInstance ("VST3", copy.bundle, 48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditor());
    ASSERT_NE (window, nullptr);

    window->setTopLeftPosition (20, 20);
    window->addToDesktop (0);
    window->setVisible (true);
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return window->getHeight() == 1000; }, screenTimeout));

    ASSERT_TRUE (overlayIsBackAfter (*window, logs, 1, "editor-VST3-no-helper"));
    const auto centreOfTheGame = window->getScreenPosition() + juce::Point<int> (250, 450);

    // Each click tries the game page once more; without a helper it fails, once, like a page that
    // cannot be reached, and the overlay comes back.
    for (int click = 1; click <= 3; ++click)
    {
        SCOPED_TRACE ("click " + std::to_string (click));
        ASSERT_TRUE (testsupport::clickOnScreen (centreOfTheGame));
        EXPECT_TRUE (overlayIsBackAfter (*window, logs, 1 + click, "editor-VST3-no-helper-click-" + juce::String (click)));
    }

    testsupport::pumpMessagesFor (std::chrono::seconds (1));
    EXPECT_EQ (countLogLines (logs, startFailure), 4);
    EXPECT_TRUE (testsupport::childProcessesNamed (testsupport::helperCommandName).empty());

    // The helper is back in the bundle: the next click starts it, and the page's load is asked
    // about. The product's game page cannot be reached here, so the overlay comes back, now for
    // a load that failed in the helper.
    ASSERT_TRUE (originalHelper.copyFileTo (copy.helper()));
    ASSERT_TRUE (copy.helper().setExecutePermission (true));
    const auto gamePageLoads = countLogLines (logs, "pageAboutToLoad : http");
    EXPECT_EQ (gamePageLoads, 0);

    ASSERT_TRUE (testsupport::clickOnScreen (centreOfTheGame));
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return ! testsupport::childProcessesNamed (testsupport::helperCommandName).empty(); },
                                                 screenTimeout));
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return countLogLines (logs, "pageAboutToLoad : http") > gamePageLoads; },
                                                 screenTimeout));
    EXPECT_TRUE (overlayIsBackAfter (*window, logs, 4, "editor-VST3-helper-back"));
    EXPECT_EQ (countLogLines (logs, "Network Error: ") - countLogLines (logs, startFailure), 1);

    window.reset();
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return testsupport::childProcessesNamed (testsupport::helperCommandName).empty(); },
                                                 screenTimeout));
}
