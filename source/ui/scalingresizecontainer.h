#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuorzelAudioProcessor;

/** The editor that the host sees. It keeps the real editor at its logical size of 500 x 1000
    and shows it scaled to its own height, so the whole window scales as one picture.
*/
class ScalingResizeContainer : public juce::AudioProcessorEditor
{
public:
    explicit ScalingResizeContainer (QuorzelAudioProcessor& processor);
    ~ScalingResizeContainer() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalingResizeContainer)
};
