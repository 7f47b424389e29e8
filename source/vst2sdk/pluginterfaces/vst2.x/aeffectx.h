// JUCE's VST2 wrapper includes the Steinberg header names; Debian's FST provides compatible ones,
// in the build tree's copy that holds the numbers FST does not know.
#pragma once
#include <pluginterfaces/fst/aeffectx.h>
#include "interfacenumbers.h"
