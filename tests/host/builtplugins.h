#pragma once

#include <juce_core/juce_core.h>

/** Where the build put the plug-ins under test. CTest hands their paths to the test program in
    the environment (QUORZEL_VST3_LIBRARY, QUORZEL_VST2_LIBRARY); a missing one is an error.
*/
struct BuiltPlugins
{
    /** The library inside the .vst3 bundle, Contents/x86_64-linux/Quorzel.so. */
    static juce::File getVst3Library();

    /** The .vst3 bundle folder, which is what VST3 hosts are given. */
    static juce::File getVst3Bundle();

    static juce::File getVst2Library();
};
