#pragma once

/** What a host built on the VST 2.4 interface sends and reads: the interface's own numbers,
    written out here because Debian's FST knows these only by placeholder.
*/
namespace vst24
{
    constexpr int effSetBypass = 44;
    constexpr int effGetTailSize = 52;
    constexpr int effKeysRequired = 57;
    constexpr int effGetNumMidiInputChannels = 78;
    constexpr int effGetNumMidiOutputChannels = 79;

    constexpr int kVstPinIsActive = 1 << 0;
    constexpr int kVstPinIsStereo = 1 << 1;
    constexpr int kVstPinUseSpeaker = 1 << 2;
}
