/*
 * Wraps the real editor in a resizable editor for the host. The constructor fixes the
 * width-to-height ratio and limits the height to 400 to 4000 pixels. resized() lays the content
 * out at its logical 500 x 1000 and scales it by the current height. parentHierarchyChanged()
 * shrinks the window when it shows taller than its display allows.
 */
#include "scalingresizecontainer.h"

#include "quorzelaudioprocessoreditor.h"

#include <dsp/quorzelpluginprocessor.h>

namespace
{
    constexpr int logicalWidth = 500;
    constexpr int logicalHeight = 1000;
}

ScalingResizeContainer::ScalingResizeContainer (QuorzelAudioProcessor& processor)
    : AudioProcessorEditor (processor)
{
    content = std::make_unique<QuorzelAudioProcessorEditor> (processor);
    addAndMakeVisible (*content, -1);

    setResizable (true, false);

    auto* constrainer = getConstrainer();
    // 0.5 is width over height, the same ratio as the logical 500 x 1000.
    constrainer->setFixedAspectRatio (0.5);
    constrainer->setMinimumHeight (400);
    constrainer->setMaximumHeight (4000);

    setSize (logicalWidth, logicalHeight);
}

ScalingResizeContainer::~ScalingResizeContainer()
{
    // The editor and its children go while the container is still whole.
    content.reset();
}

void ScalingResizeContainer::parentHierarchyChanged()
{
    if (! isShowing())
        return;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());

    if (display == nullptr)
        return;

    // 128 pixels are kept free of the display's usable height: a 1080-high user area allows 952,
    // which gives a 476 x 952 window.
    const auto allowedHeight = display->userArea.getHeight() - 128;

    if (getHeight() > allowedHeight)
    {
        auto* constrainer = getConstrainer();
        setSize ((int) (allowedHeight * constrainer->getFixedAspectRatio()), allowedHeight);
        constrainer->checkComponentBounds (this);
    }
}

void ScalingResizeContainer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void ScalingResizeContainer::resized()
{
    // setBounds puts the content at the origin, and setSize then restores the logical size, so the
    // content always lays out at 500 x 1000 and only the transform changes how big it looks; a
    // height of 800 gives a scale of 0.8.
    content->setBounds (0, 0, getWidth(), getHeight());
    content->setTransform (juce::AffineTransform::scale ((float) getHeight() / (float) logicalHeight));
    content->setSize (logicalWidth, logicalHeight);
}
