// The VST2 window in a host of the raw interface that has no event loop of its own for the
// plug-in: it only calls effEditIdle, 60 times a second, from its main thread, as some Linux
// hosts do. The window must behave as under JUCE's own message loop.
#include "builtplugins.h"
#include "pluginlogs.h"
#include "vst2host.h"
#include "../support/screenpicture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace
{
    using Clock = std::chrono::steady_clock;

    /** When each navigation first appeared in the plug-in's log, as the host's idle loop saw it. */
    struct NavigationTimes
    {
        std::optional<Clock::time_point> loadingPage, gamePage;

        void update (const juce::File& log)
        {
            juce::StringArray lines;
            lines.addLines (log.loadFileAsString());
            const auto now = Clock::now();

            for (auto& line : lines)
            {
                if (! line.startsWith ("pageAboutToLoad : "))
                    continue;

                const auto address = line.fromFirstOccurrenceOf (" : ", false, false);

                if (address == "about:blank" && ! loadingPage)
                    loadingPage = now;
                else if (address.startsWith ("http") && loadingPage && ! gamePage)
                    gamePage = now;
            }
        }
    };

    /** A top-level window of the host's, which the plug-in's editor goes into. */
    class HostWindow
    {
    public:
        HostWindow (int width, int height)
        {
            if (display == nullptr)
                return;

            window = XCreateSimpleWindow (display.get(), DefaultRootWindow (display.get()), left, top,
                                          (unsigned) width, (unsigned) height, 0, 0, 0x404040);
            XMapWindow (display.get(), window);
            XSync (display.get(), False);
        }

        ~HostWindow()
        {
            if (window != 0)
                XDestroyWindow (display.get(), window);
        }

        void* handle() const   { return reinterpret_cast<void*> (window); }

        static constexpr int left = 20, top = 20;

    private:
        std::unique_ptr<Display, decltype (&XCloseDisplay)> display { XOpenDisplay (nullptr), XCloseDisplay };
        ::Window window = 0;
    };
}

TEST (Vst2EditorIdle, GamePageFollowsTheLoadingPageAndTheOfflineOverlayShows)
{
    const PluginLogs logs;
    Vst2Host host (BuiltPlugins::getVst2Library());
    HostWindow window (500, 1000);
    ASSERT_NE (window.handle(), nullptr);

    ERect* rect = nullptr;
    host.dispatch (effEditGetRect, 0, 0, &rect);
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (rect->right - rect->left, 500);
    EXPECT_EQ (rect->bottom - rect->top, 1000);

    ASSERT_EQ (host.dispatch (effEditOpen, 0, 0, window.handle()), 1);

    const auto newLogs = logs.getNewFiles();
    ASSERT_EQ (newLogs.size(), 1);
    const auto log = newLogs.getFirst();

    NavigationTimes times;
    auto shows = testsupport::BrowserArea::somethingElse;
    juce::Image picture;
    const auto deadline = Clock::now() + 40s;

    // The host's only loop: an idle call each 16 ms, nothing else.
    while (Clock::now() < deadline && ! (times.gamePage && shows == testsupport::BrowserArea::offlineOverlay))
    {
        host.dispatch (effEditIdle);
        std::this_thread::sleep_for (16ms);

        times.update (log);

        if (times.gamePage)
        {
            picture = testsupport::captureScreen ({ HostWindow::left, HostWindow::top, 500, 900 });
            shows = testsupport::whatBrowserAreaShows (picture);
        }
    }

    testsupport::savePicture (picture, "editor-VST2-idle-offline.png");
    host.dispatch (effEditClose);

    ASSERT_TRUE (times.loadingPage.has_value()) << "the loading page was never written";
    ASSERT_TRUE (times.gamePage.has_value()) << "the game page was never requested";

    // Under JUCE's own loop the game page follows within a fraction of a second. A view that
    // holds it back until its script wait runs out (10 s) is what this catches; the bound is
    // far above any honest delay on a busy machine.
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds> (*times.gamePage - *times.loadingPage);
    EXPECT_LT (gap, 6s) << "the game page was requested " << gap.count() << " ms after the loading page";

    EXPECT_EQ (shows, testsupport::BrowserArea::offlineOverlay)
        << "the screen shows " << testsupport::describe (shows) << " (see output/editor-VST2-idle-offline.png)";
}
