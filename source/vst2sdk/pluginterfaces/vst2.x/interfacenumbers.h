// The numbers of the VST 2.4 interface that Debian's FST leaves as placeholders and JUCE's
// wrapper uses. The build gives them to a copy of FST's header (cmake/FstWithNumbers.cmake);
// hosts send and read exactly these, so a plug-in built on FST's placeholders would not
// understand them.
#pragma once

// Each assert stops the build if the header copy lacks the name or gives it another value, so a
// copy still holding FST's placeholders cannot be built. This group holds opcodes that the host
// passes to the plug-in's dispatcher.
static_assert (effSetBypass == 44);
static_assert (effGetTailSize == 52);
static_assert (effKeysRequired == 57);
static_assert (effGetNumMidiInputChannels == 78);
static_assert (effGetNumMidiOutputChannels == 79);

// Opcodes of the host callback, which the plug-in calls.
static_assert (audioMasterIOChanged == 13);
static_assert (audioMasterVendorSpecific == 35);
static_assert (audioMasterUpdateDisplay == 42);

// The pin flags are single bits, so they can be combined with '|'.
static_assert (kVstPinIsActive == 1 << 0);
static_assert (kVstPinIsStereo == 1 << 1);
static_assert (kVstPinUseSpeaker == 1 << 2);

// The speaker arrangement values run without a gap from 2 to 28, and every value in that run is
// pinned.
static_assert (kSpeakerArrStereoSurround == 2);
static_assert (kSpeakerArrStereoCenter == 3);
static_assert (kSpeakerArrStereoSide == 4);
static_assert (kSpeakerArrStereoCLfe == 5);
static_assert (kSpeakerArr30Cine == 6);
static_assert (kSpeakerArr30Music == 7);
static_assert (kSpeakerArr31Cine == 8);
static_assert (kSpeakerArr31Music == 9);
static_assert (kSpeakerArr40Cine == 10);
static_assert (kSpeakerArr40Music == 11);
static_assert (kSpeakerArr41Cine == 12);
static_assert (kSpeakerArr41Music == 13);
static_assert (kSpeakerArr50 == 14);
static_assert (kSpeakerArr51 == 15);
static_assert (kSpeakerArr60Cine == 16);
static_assert (kSpeakerArr60Music == 17);
static_assert (kSpeakerArr61Cine == 18);
static_assert (kSpeakerArr61Music == 19);
static_assert (kSpeakerArr70Cine == 20);
static_assert (kSpeakerArr70Music == 21);
static_assert (kSpeakerArr71Cine == 22);
static_assert (kSpeakerArr71Music == 23);
static_assert (kSpeakerArr80Cine == 24);
static_assert (kSpeakerArr80Music == 25);
static_assert (kSpeakerArr81Cine == 26);
static_assert (kSpeakerArr81Music == 27);
static_assert (kSpeakerArr102 == 28);

// The speaker type values run without a gap from 3 to 19.
static_assert (kSpeakerC == 3);
static_assert (kSpeakerLfe == 4);
static_assert (kSpeakerLs == 5);
static_assert (kSpeakerRs == 6);
static_assert (kSpeakerLc == 7);
static_assert (kSpeakerRc == 8);
static_assert (kSpeakerS == 9);
static_assert (kSpeakerSl == 10);
static_assert (kSpeakerSr == 11);
static_assert (kSpeakerTm == 12);
static_assert (kSpeakerTfl == 13);
static_assert (kSpeakerTfc == 14);
static_assert (kSpeakerTfr == 15);
static_assert (kSpeakerTrl == 16);
static_assert (kSpeakerTrc == 17);
static_assert (kSpeakerTrr == 18);
static_assert (kSpeakerLfe2 == 19);

// Frame-rate values; 8 and 9 are not asserted, so the list resumes at 10.
static_assert (kVstSmpte24fps == 0);
static_assert (kVstSmpte25fps == 1);
static_assert (kVstSmpte2997fps == 2);
static_assert (kVstSmpte30fps == 3);
static_assert (kVstSmpte2997dfps == 4);
static_assert (kVstSmpte30dfps == 5);
static_assert (kVstSmpteFilm16mm == 6);
static_assert (kVstSmpteFilm35mm == 7);
static_assert (kVstSmpte239fps == 10);
static_assert (kVstSmpte249fps == 11);
static_assert (kVstSmpte599fps == 12);
static_assert (kVstSmpte60fps == 13);
