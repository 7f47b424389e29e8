/*
 * Starts from the V4 defaults and makes a focused text editor's outline transparent.
 */
#include "morvanelookandfeel.h"

MorvaneLookAndFeel::MorvaneLookAndFeel()
{
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}

MorvaneLookAndFeel::~MorvaneLookAndFeel() = default;
