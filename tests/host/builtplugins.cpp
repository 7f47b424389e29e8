/*
 * Finds each built plug-in through an environment variable that must hold an absolute path, and
 * derives the VST3 bundle folder by climbing three levels up from its library.
 */
#include "builtplugins.h"

#include <stdexcept>

namespace
{
    juce::File fileFromEnvironment (const char* name)
    {
        const auto path = juce::SystemStats::getEnvironmentVariable (name, {});

        // An unset variable yields an empty path, which fails this check as well.
        if (! juce::File::isAbsolutePath (path))
            throw std::runtime_error (std::string (name) + " must name the built plug-in by its absolute path");

        return juce::File (path);
    }
}

juce::File BuiltPlugins::getVst3Library()
{
    return fileFromEnvironment ("QUORZEL_VST3_LIBRARY");
}

juce::File BuiltPlugins::getVst3Bundle()
{
    // <bundle>.vst3/Contents/x86_64-linux/<library>.so
    return getVst3Library().getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File BuiltPlugins::getVst2Library()
{
    return fileFromEnvironment ("QUORZEL_VST2_LIBRARY");
}
