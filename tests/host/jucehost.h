#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Loads plug-ins through JUCE's hosting classes (VST3PluginFormat, VSTPluginFormat), the way a
    JUCE-based host does. Create and use it on the message thread.
*/
class JuceHost
{
public:
    JuceHost();

    /** The description the format gives of the one plug-in in a file or bundle; throws
        std::runtime_error when the format finds none there, or more than one.
    */
    juce::PluginDescription describe (const juce::String& formatName, const juce::File& plugin);

    /** Creates an instance of that plug-in, ready for prepareToPlay; throws std::runtime_error
        with the format's message when it cannot.
    */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::String& formatName, const juce::File& plugin,
                                                               double sampleRate, int blockSize);

private:
    juce::AudioPluginFormat& getFormat (const juce::String& formatName) const;

    juce::AudioPluginFormatManager formatManager;

    JUCE_DECLARE_NON_COPYABLE (JuceHost)
};
