// The editor's window: layout, the offline state and its reload, the blinking support button,
// the support page and the shared look-and-feel.
#include "openeditor.h"

#include <bridgetestsupport.h>
#include <LocalHttpServer.h>
#include <embeddedresources.h>
#include <ProductSettings.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using bridgetests::DefaultBrowserStandIn;
using bridgetests::LogCapture;
using bridgetests::NoteRecorder;
using bridgetests::pumpMessagesFor;
using bridgetests::pumpMessagesUntil;

namespace editortests
{
namespace
{
    constexpr auto stepTimeout = 25s;
    const juce::Rectangle<int> supportButtonBounds { 400, 900, 100, 100 };

    bool sameLookAndFeel (juce::LookAndFeel& a, juce::LookAndFeel& b)   { return &a == &b; }

    bool isMorvane (juce::LookAndFeel& lookAndFeel)
    {
        return dynamic_cast<MorvaneLookAndFeel*> (&lookAndFeel) != nullptr;
    }

    /** Whether two pictures of the same size show the same, allowing rounding of a few levels. */
    bool looksTheSame (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                if (std::abs (p.getRed() - q.getRed()) > 2 || std::abs (p.getGreen() - q.getGreen()) > 2
                    || std::abs (p.getBlue() - q.getBlue()) > 2)
                    return false;
            }

        return true;
    }

    //==============================================================================
    class EditorWindow : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            if (HasFailure())
                std::cerr << "Log:\n" << log.lines.joinIntoString ("\n") << std::endl;
        }

        LogCapture log;
        OpenEditor window;
    };

    TEST_F (EditorWindow, ChildrenAreLaidOutFor500By1000AndFollowResizesExceptTheButton)
    {
        auto& editor = window.editor();
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 500, 1000));
        EXPECT_EQ (editor.getNumChildComponents(), 4);

        EXPECT_EQ (window.browser().getBounds(), juce::Rectangle<int> (0, 0, 500, 900));
        EXPECT_EQ (window.offlineAlert().getBounds(), juce::Rectangle<int> (0, 0, 500, 900));
        EXPECT_EQ (window.keyboard().getBounds(), juce::Rectangle<int> (0, 900, 400, 100));
        EXPECT_EQ (window.supportButton().getBounds(), supportButtonBounds);
        EXPECT_FLOAT_EQ (window.keyboard().getKeyWidth(), 400.0f / 21.0f);
        EXPECT_EQ (window.keyboard().getRangeStart(), 48);
        EXPECT_EQ (window.keyboard().getRangeEnd(), 83);

        const juce::Rectangle<int> sizes[] = { { 0, 0, 700, 1200 }, { 0, 0, 250, 500 }, { 0, 0, 500, 1000 } };

        for (const auto& size : sizes)
        {
            SCOPED_TRACE (size.toString());
            editor.setSize (size.getWidth(), size.getHeight());
            const auto w = size.getWidth(), h = size.getHeight();

            EXPECT_EQ (window.browser().getBounds(), juce::Rectangle<int> (0, 0, w, h - 100));
            EXPECT_EQ (window.offlineAlert().getBounds(), juce::Rectangle<int> (0, 0, w, h - 100));
            EXPECT_EQ (window.keyboard().getBounds(), juce::Rectangle<int> (0, h - 100, w - 100, 100));
            EXPECT_EQ (window.supportButton().getBounds(), supportButtonBounds);
            EXPECT_FLOAT_EQ (window.keyboard().getKeyWidth(), 400.0f / 21.0f);
        }
    }

    TEST_F (EditorWindow, UnloadableGamePageShowsTheOverlayAndAClickOnItLoadsTheGameAgain)
    {
        // A game address that cannot load: a port of this machine where nothing listens.
        juce::String unreachable;
        {
            testfixtures::LocalHttpServer stopped;
            unreachable = juce::String (stopped.urlFor ("/static/quorzel/index.html?4"));
        }

        window.waitUntilTheGamePageIsGivenUp();
        window.browser().goToURL (unreachable);

        ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isOffline(); }, stepTimeout));
        EXPECT_EQ (window.offlineAlert().getBounds(), juce::Rectangle<int> (0, 0, 500, 900));
        EXPECT_TRUE (window.keyboard().isShowing());
        EXPECT_TRUE (window.supportButton().isShowing());

        // The strip still plays while the overlay is up.
        {
            NoteRecorder notes (window.processor.keyboardState);
            click (window.hostWindow, { 5.0f, 990.0f });
            ASSERT_GE (notes.events.size(), 2u);
            EXPECT_TRUE (notes.events.front().isNoteOn);
            EXPECT_EQ (notes.events.front().note, 48);
            EXPECT_FALSE (notes.events.back().isNoteOn);
        }

        // Let the offline page be written before the click loads the game again.
        pumpMessagesFor (1s);
        const auto linesBefore = log.lines.size();
        click (window.hostWindow, { 250.0f, 450.0f });

        EXPECT_FALSE (window.offlineAlert().isVisible());
        EXPECT_TRUE (window.browser().isVisible());

        const auto navigationToTheGame = "pageAboutToLoad : " + juce::String (gamePageUrl);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return log.lines.indexOf (navigationToTheGame, false, linesBefore) >= 0; }, stepTimeout));

        const auto blank = log.lines.indexOf ("pageAboutToLoad : about:blank", false, linesBefore);
        EXPECT_GE (blank, 0) << "the loading page was not written";
        EXPECT_LT (blank, log.lines.indexOf (navigationToTheGame, false, linesBefore));

        // The loading page did not stop the game's navigation: it fails again, and the overlay is back.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isOffline(); }, stepTimeout));
    }

    TEST_F (EditorWindow, SupportButtonBlinksEachSecondAndOpensTheSupportPage)
    {
        // The two pictures of the button's area: its own image, and the pressed one drawn over it.
        auto& button = window.supportButton();
        const auto buttonAlone = button.createComponentSnapshot (button.getLocalBounds());
        auto pressedOver = buttonAlone.createCopy();
        {
            juce::Graphics g (pressedOver);
            const auto pressed = juce::ImageCache::getFromMemory (embeddedResources::insertcoindown_png,
                                                                  embeddedResources::insertcoindown_pngSize);
            g.drawImage (pressed, pressedOver.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
        }
        ASSERT_FALSE (looksTheSame (buttonAlone, pressedOver));

        // Snapshots over about 3.5 s: which picture shows, and when it changes.
        std::vector<std::pair<bool, juce::int64>> changes;
        const auto start = juce::Time::getMillisecondCounter();

        while (juce::Time::getMillisecondCounter() - start < 3500)
        {
            const auto shot = window.editor().createComponentSnapshot (supportButtonBounds);
            const auto on = looksTheSame (shot, pressedOver);
            ASSERT_TRUE (on || looksTheSame (shot, buttonAlone)) << "the button area shows neither picture";

            if (changes.empty() || changes.back().first != on)
                changes.push_back ({ on, juce::Time::getMillisecondCounter() - start });

            pumpMessagesFor (50ms);
        }

        ASSERT_GE (changes.size(), 3u);

        // A timer's period counts from its last callback, so on a loaded machine, where the
        // message thread answers late, every phase grows by that delay and one late callback
        // can make a phase look short. The bounds tell a blink each second from one at twice
        // or half that rate.
        for (size_t i = 2; i < changes.size(); ++i)
        {
            const auto phase = changes[i].second - changes[i - 1].second;
            EXPECT_GT (phase, 400) << "phase " << i;
            EXPECT_LT (phase, 2000) << "phase " << i;
        }

        const auto meanPhase = (changes.back().second - changes[1].second) / (juce::int64) (changes.size() - 2);
        EXPECT_GT (meanPhase, 700);
        EXPECT_LT (meanPhase, 1600);

        DefaultBrowserStandIn defaultBrowser;
        click (window.hostWindow, { 450.0f, 950.0f });
        EXPECT_EQ (defaultBrowser.takeCalls().joinIntoString ("\n"), "1 <" + juce::String (supportPageUrl) + ">");
    }

    //==============================================================================
    TEST (SharedLookAndFeel, OneInstanceIsTheDefaultWhileAnEditorOfAnyProcessorIsOpen)
    {
        ASSERT_FALSE (isMorvane (juce::LookAndFeel::getDefaultLookAndFeel()));

        auto first = std::make_unique<OpenEditor>();
        auto& shared = juce::LookAndFeel::getDefaultLookAndFeel();
        ASSERT_TRUE (isMorvane (shared));

        auto second = std::make_unique<OpenEditor>();
        EXPECT_TRUE (sameLookAndFeel (juce::LookAndFeel::getDefaultLookAndFeel(), shared));
        EXPECT_TRUE (sameLookAndFeel (first->editor().getLookAndFeel(), shared));
        EXPECT_TRUE (sameLookAndFeel (second->editor().getLookAndFeel(), shared));
        EXPECT_TRUE (sameLookAndFeel (second->keyboard().getLookAndFeel(), shared));

        first.reset();
        EXPECT_TRUE (sameLookAndFeel (juce::LookAndFeel::getDefaultLookAndFeel(), shared));
        EXPECT_TRUE (sameLookAndFeel (second->supportButton().getLookAndFeel(), shared));

        second.reset();
        EXPECT_FALSE (isMorvane (juce::LookAndFeel::getDefaultLookAndFeel()));
    }
}
} // namespace editortests
