/*
 * Loads plug-ins for the tests through a JUCE format manager that holds the VST3 and VST formats.
 * createInstance asks describe for the file's one description; describe finds the format by name
 * through getFormat and lets it scan the file. The manager then builds the instance, and any
 * failure along the way is thrown as std::runtime_error.
 */
#include "jucehost.h"

#include <stdexcept>

JuceHost::JuceHost()
{
    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new juce::VSTPluginFormat());
}

juce::PluginDescription JuceHost::describe (const juce::String& formatName, const juce::File& plugin)
{
    juce::OwnedArray<juce::PluginDescription> found;
    getFormat (formatName).findAllTypesForFile (found, plugin.getFullPathName());

    // Requiring exactly one description rejects a file that holds several plug-ins instead of
    // quietly taking the first.
    if (found.size() != 1)
        throw std::runtime_error (formatName.toStdString() + " finds " + std::to_string (found.size())
                                  + " plug-ins in " + plugin.getFullPathName().toStdString());

    return *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> JuceHost::createInstance (const juce::String& formatName, const juce::File& plugin,
                                                                      double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = formatManager.createPluginInstance (describe (formatName, plugin), sampleRate, blockSize, error);

    if (instance == nullptr)
        throw std::runtime_error ("cannot instantiate " + plugin.getFullPathName().toStdString() + ": " + error.toStdString());

    return instance;
}

juce::AudioPluginFormat& JuceHost::getFormat (const juce::String& formatName) const
{
    // The match is exact, so the name must spell a registered format as it reports itself.
    for (auto* format : formatManager.getFormats())
        if (format->getName() == formatName)
            return *format;

    throw std::runtime_error ("no host format " + formatName.toStdString());
}
