#pragma once

#include "builtplugins.h"

#include <ostream>

/** One of the two built plug-ins as a JUCE host finds it: the host format's name and the file or
    bundle that the format loads.
*/
struct HostedFormat
{
    const char* formatName;
    juce::File (*getPlugin)();

    friend std::ostream& operator<< (std::ostream& stream, const HostedFormat& format)
    {
        return stream << format.formatName;
    }
};

inline const HostedFormat hostedFormats[] = {
    { "VST3", BuiltPlugins::getVst3Bundle },
    { "VST",  BuiltPlugins::getVst2Library },
};
