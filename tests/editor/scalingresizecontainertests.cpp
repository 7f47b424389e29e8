// The scaling container: host resizes, and the shrink at opening on screens of several heights.
// Each screen-size suite runs in a ctest entry of its own with an Xvfb screen of that height.
#include "openeditor.h"

#include <gtest/gtest.h>

namespace editortests
{
namespace
{
    juce::Component& contentOf (juce::AudioProcessorEditor& container)
    {
        return *container.getChildComponent (0);
    }

    /** The editor's layout, which must not change whatever the container's size. */
    void expectLogicalLayout (const OpenEditor& window)
    {
        EXPECT_EQ (window.editor().getBounds(), juce::Rectangle<int> (0, 0, 500, 1000));
        EXPECT_EQ (window.browser().getBounds(), juce::Rectangle<int> (0, 0, 500, 900));
        EXPECT_EQ (window.offlineAlert().getBounds(), juce::Rectangle<int> (0, 0, 500, 900));
        EXPECT_EQ (window.keyboard().getBounds(), juce::Rectangle<int> (0, 900, 400, 100));
        EXPECT_EQ (window.supportButton().getBounds(), juce::Rectangle<int> (400, 900, 100, 100));
    }

    void expectScale (const OpenEditor& window, float scale)
    {
        const auto& content = contentOf (*window.container);
        EXPECT_EQ (content.getTransform(), juce::AffineTransform::scale (scale));

        // As the screen sees it: the whole editor fills the container.
        EXPECT_EQ (content.getScreenBounds(), window.container->getScreenBounds());
    }

    int userAreaHeight()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getHeight();
    }

    //==============================================================================
    TEST (ScalingResizeContainer, HostResizeScalesTheEditorAndKeepsItsLayout)
    {
        OpenEditor window;
        auto& container = *window.container;
        ASSERT_GE (userAreaHeight(), 1128);

        EXPECT_EQ (container.getBounds(), juce::Rectangle<int> (0, 0, 500, 1000));
        expectScale (window, 1.0f);
        expectLogicalLayout (window);

        auto* constrainer = container.getConstrainer();
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 0.5);
        EXPECT_EQ (constrainer->getMinimumHeight(), 400);
        EXPECT_EQ (constrainer->getMaximumHeight(), 4000);
        EXPECT_TRUE (container.isResizable());

        container.setSize (250, 500);
        EXPECT_EQ (container.getBounds(), juce::Rectangle<int> (0, 0, 250, 500));
        expectScale (window, 0.5f);
        expectLogicalLayout (window);

        container.setSize (1000, 2000);
        expectScale (window, 2.0f);
        expectLogicalLayout (window);

        // A picture at half size is the editor drawn at half scale.
        container.setSize (250, 500);
        const auto half = container.createComponentSnapshot (container.getLocalBounds());
        const auto full = window.editor().createComponentSnapshot (window.editor().getLocalBounds(), true, 0.5f);
        ASSERT_EQ (half.getBounds(), full.getBounds());
        EXPECT_EQ (half.getPixelAt (100, 480), full.getPixelAt (100, 480));   // the strip
        EXPECT_EQ (half.getPixelAt (240, 490), full.getPixelAt (240, 490));   // the button
    }

    // On a screen whose user area is 900 high the container may be at most 772 high.
    TEST (ContainerOnA900HighScreen, ShrinksAtOpeningTo386By772)
    {
        ASSERT_EQ (userAreaHeight(), 900) << "run on an Xvfb screen 900 high";

        OpenEditor window;
        EXPECT_EQ (window.container->getBounds(), juce::Rectangle<int> (0, 0, 386, 772));
        expectScale (window, 0.772f);
        expectLogicalLayout (window);
    }

    TEST (ContainerOnA1200HighScreen, StaysAt500By1000)
    {
        ASSERT_EQ (userAreaHeight(), 1200) << "run on an Xvfb screen 1200 high";

        OpenEditor window;
        EXPECT_EQ (window.container->getBounds(), juce::Rectangle<int> (0, 0, 500, 1000));
        expectScale (window, 1.0f);
    }

    // 500 - 128 is below the minimum height: the constrainer brings it back to 400.
    TEST (ContainerOnA500HighScreen, EndsAtTheMinimumHeight)
    {
        ASSERT_EQ (userAreaHeight(), 500) << "run on an Xvfb screen 500 high";

        OpenEditor window;
        EXPECT_EQ (window.container->getBounds(), juce::Rectangle<int> (0, 0, 200, 400));
        expectScale (window, 0.4f);
        expectLogicalLayout (window);
    }
}
} // namespace editortests
