#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of the plug-in's windows: JUCE's dark V4 scheme, with a focused text editor drawn
    without the focus outline.
*/
class MorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MorvaneLookAndFeel();
    ~MorvaneLookAndFeel() override;
};
