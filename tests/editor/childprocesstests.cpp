// What the window leaves behind in the host process: every program it starts (the web view's
// helper, xdg-open for each link) is reaped, even on a machine too busy for the helper to end
// quickly, and no child of the host's own is touched.
#include "openeditor.h"

#include <bridgetestsupport.h>
#include <ProductSettings.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using bridgetests::DefaultBrowserStandIn;
using bridgetests::pumpMessagesFor;
using bridgetests::pumpMessagesUntil;

namespace
{
    /** Children of this process, zombies included, each as "pid (name) state".

        Left out: JUCE's own query of the desktop's settings, which gives up on /usr/bin/gsettings
        after 200 ms and never reaps it, so that on a busy machine it stays a zombie. That child
        is started inside JUCE, out of our reach.
    */
    std::vector<std::string> childrenOfThisProcess()
    {
        std::vector<std::string> children;
        const auto self = getpid();

        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            if (! entry.getFileName().containsOnly ("0123456789"))
                continue;

            std::string stat;
            std::getline (std::ifstream (entry.getChildFile ("stat").getFullPathName().toStdString()), stat);

            // pid (name) state ppid ...; the name may hold spaces and brackets itself.
            const auto nameEnd = stat.rfind (')');

            if (nameEnd == std::string::npos)
                continue;

            std::istringstream rest (stat.substr (nameEnd + 1));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;

            if (parent == self && stat.find ("(gsettings)") == std::string::npos)
                children.push_back (stat.substr (0, nameEnd + 1) + " " + state);
        }

        return children;
    }

    /** Threads that keep every core busy until they are stopped, or for a minute at most. */
    class BusyLoops
    {
    public:
        explicit BusyLoops (int count)
        {
            const auto deadline = std::chrono::steady_clock::now() + 60s;

            for (int i = 0; i < count; ++i)
                threads.emplace_back ([this, deadline]
                {
                    volatile unsigned spin = 0;

                    while (! stopped && std::chrono::steady_clock::now() < deadline)
                        for (int j = 0; j < 100000; ++j)
                            spin = spin + 1;
                });
        }

        ~BusyLoops()
        {
            stopped = true;

            for (auto& thread : threads)
                thread.join();
        }

    private:
        std::atomic<bool> stopped { false };
        std::vector<std::thread> threads;
    };
}

TEST (ChildProcesses, LinksAndEditorCyclesUnderLoadLeaveNoChildBehind)
{
    ASSERT_EQ (childrenOfThisProcess(), std::vector<std::string>());

    // A child of the host's own, ended but not yet reaped: it must stay the host's.
    const auto hostsChild = fork();

    if (hostsChild == 0)
        _exit (0);

    ASSERT_GT (hostsChild, 0);

    DefaultBrowserStandIn defaultBrowser;

    {
        BusyLoops load (16);

        for (int cycle = 0; cycle < 10; ++cycle)
        {
            SCOPED_TRACE ("cycle " + std::to_string (cycle));
            editortests::OpenEditor window;
            pumpMessagesFor (200ms);

            // Two links per open window: the maker's site from the page, and the support button.
            window.browser().pageAboutToLoad (juce::String (vendorSiteUrl) + "games/" + juce::String (cycle));
            window.supportButton().triggerClick();
            pumpMessagesFor (100ms);
        }
    }

    const auto onlyTheHostsChildLeft = [&]
    {
        const auto children = childrenOfThisProcess();
        return children.size() == 1 && children[0].rfind (std::to_string (hostsChild) + " ", 0) == 0;
    };

    EXPECT_TRUE (pumpMessagesUntil (onlyTheHostsChildLeft, 20s))
        << testing::PrintToString (childrenOfThisProcess());

    int status = -1;
    EXPECT_EQ (waitpid (hostsChild, &status, 0), hostsChild) << "the host's own child was reaped by someone else";
    EXPECT_EQ (childrenOfThisProcess(), std::vector<std::string>());

    // Every link reached the opener, each as one argument.
    EXPECT_EQ (defaultBrowser.takeCalls().size(), 20);
}
