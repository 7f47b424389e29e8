#pragma once

#include <juce_core/juce_core.h>
#include <map>

/** The sound set: each embedded sound's name and the one MIDI key that plays it.
    Ordered by name, case-sensitively; the processor loads the sounds in this order.
*/
extern const std::map<juce::String, int> sampleNotes;
