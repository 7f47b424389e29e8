#include "vst2host.h"

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <utility>

Vst2Host::Vst2Host (const juce::File& pluginLibrary)
{
    library = dlopen (pluginLibrary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        throw std::runtime_error (std::string ("cannot load ") + pluginLibrary.getFullPathName().toStdString()
                                  + ": " + dlerror());

    using MainFunction = AEffect* (*) (audioMasterCallback);

    if (auto pluginMain = reinterpret_cast<MainFunction> (dlsym (library, "VSTPluginMain")))
        effect = pluginMain (hostCallback);

    if (effect == nullptr || effect->magic != kEffectMagic)
    {
        dlclose (library);
        throw std::runtime_error ("no VST2 effect in " + pluginLibrary.getFullPathName().toStdString());
    }

    // The record's host field leads the callback back here.
    effect->user = this;

    dispatch (effOpen);
}

Vst2Host::~Vst2Host()
{
    // effClose deletes the effect; nothing may touch it afterwards.
    dispatch (effClose);
    dlclose (library);
}

VstIntPtr Vst2Host::dispatch (int opcode, int index, VstIntPtr value, void* ptr, float opt) const
{
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

juce::String Vst2Host::getText (int opcode, int index) const
{
    // Larger than any text limit of the interface, so that an overlong answer shows as such.
    char text[512] = {};
    dispatch (opcode, index, 0, text);
    return juce::String::fromUTF8 (text, (int) strnlen (text, sizeof (text) - 1));
}

VstIntPtr Vst2Host::canDo (const char* feature) const
{
    return dispatch (effCanDo, 0, 0, const_cast<char*> (feature));
}

std::vector<VstMidiEvent> Vst2Host::takeMidiEventsSent()
{
    return std::exchange (midiEventsSent, {});
}

VstIntPtr Vst2Host::hostCallback (AEffect* effect, int opcode, int, VstIntPtr, void* ptr, float)
{
    // The version is what a plug-in asks before anything else.
    if (opcode == audioMasterVersion)
        return 2400;

    if (opcode == audioMasterProcessEvents && effect != nullptr && effect->user != nullptr && ptr != nullptr)
    {
        auto& host = *static_cast<Vst2Host*> (effect->user);
        const auto& events = *static_cast<const VstEvents*> (ptr);

        for (int i = 0; i < events.numEvents; ++i)
            if (const auto* event = events.events[i]; event != nullptr && event->type == kVstMidiType)
                host.midiEventsSent.push_back (*reinterpret_cast<const VstMidiEvent*> (event));

        return 1;
    }

    // The rest this host does not offer.
    return 0;
}
