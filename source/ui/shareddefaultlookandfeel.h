#pragma once

#include "morvanelookandfeel.h"

/** Holds the one MorvaneLookAndFeel of the library and makes it JUCE's default while it
    lives. Editors share it through a juce::SharedResourcePointer, so the look-and-feel is
    the default for as long as at least one editor is open.
*/
struct SharedDefaultLookAndFeel
{
    SharedDefaultLookAndFeel()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }

    ~SharedDefaultLookAndFeel()
    {
        // JUCE falls back to its own default before this one is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    MorvaneLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (SharedDefaultLookAndFeel)
};
