#include "vst2host.h"

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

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

VstIntPtr Vst2Host::hostCallback (AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    // The version is what a plug-in asks before anything else; the rest this host does not offer.
    return opcode == audioMasterVersion ? 2400 : 0;
}
