// JUCE's VST2 wrapper includes the Steinberg header names; Debian's FST provides compatible ones.
#pragma once
#include <pluginterfaces/fst/aeffect.h>
