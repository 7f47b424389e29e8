// JUCE's VST2 hosting code includes the Steinberg header names; they come from Debian's FST here,
// in the build's copy that holds the VST 2.4 numbers FST lacks (the plug-in's VST2 header path,
// which this program gets too), with two structs declared at the size that JUCE's code expects:
// - FST declares VstSpeakerArrangement with an open speaker array, while JUCE's hosting code sizes,
//   allocates and copies it as if it held eight speakers, and so writes past its allocation;
// - FST's VstPinProperties ends at its short label, while plug-ins built with JUCE write one byte
//   more there, into the reserved bytes that other hosts' declarations have after it.
#pragma once

#define VstSpeakerArrangement VstSpeakerArrangementWithOpenArray
#define VstPinProperties VstPinPropertiesWithoutReserve
#include <pluginterfaces/fst/aeffectx.h>
#undef VstPinProperties
#undef VstSpeakerArrangement

typedef struct
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
} VstSpeakerArrangement;

typedef struct
{
    char label[64];
    int flags;
    int arrangementType;
    char shortLabel[8];
    char reserved[48];
} VstPinProperties;
