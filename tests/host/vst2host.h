#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <vector>

/** A minimal VST2 host on the raw interface.

    It loads a plug-in library, creates its effect through VSTPluginMain with a host callback of
    its own and opens it, as hosts do; the effect is closed and the library unloaded when the host
    goes. The MIDI events that the effect sends to the host are kept for the test to read.
*/
class Vst2Host
{
public:
    /** Loads the library and opens its effect; throws std::runtime_error when it cannot. */
    explicit Vst2Host (const juce::File& pluginLibrary);
    ~Vst2Host();

    const AEffect& getEffect() const noexcept   { return *effect; }

    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) const;

    /** Asks for a text that the effect writes into a buffer the host gives it. */
    juce::String getText (int opcode, int index = 0) const;

    /** The effect's answer to effCanDo for one feature string. */
    VstIntPtr canDo (const char* feature) const;

    /** The MIDI events (not the SysEx ones) that the effect has sent since the last call. */
    std::vector<VstMidiEvent> takeMidiEventsSent();

private:
    static VstIntPtr hostCallback (AEffect*, int opcode, int index, VstIntPtr value, void* ptr, float opt);

    void* library = nullptr;
    AEffect* effect = nullptr;
    std::vector<VstMidiEvent> midiEventsSent;

    JUCE_DECLARE_NON_COPYABLE (Vst2Host)
};
