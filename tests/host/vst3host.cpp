/*
 * Loads a VST3 module as Linux hosts do: dlopen, then ModuleEntry with the library handle, then
 * GetPluginFactory, whose returned reference is adopted into factory. Both the failing constructor
 * and the destructor end through unload, which drops the factory before ModuleExit and dlclose.
 * findClass walks the factory's class list for the first class of a category.
 */
#include "vst3host.h"

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

Vst3Host::Vst3Host (const juce::File& moduleLibrary)
{
    library = dlopen (moduleLibrary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        throw std::runtime_error (std::string ("cannot load ") + moduleLibrary.getFullPathName().toStdString()
                                  + ": " + dlerror());

    using ModuleEntryFunction = bool (*) (void*);
    using GetFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();

    auto moduleEntry = reinterpret_cast<ModuleEntryFunction> (dlsym (library, "ModuleEntry"));
    auto getPluginFactory = reinterpret_cast<GetFactoryFunction> (dlsym (library, "GetPluginFactory"));

    // Linux hosts call ModuleEntry before anything else, and ModuleExit only after it succeeded.
    if (moduleEntry == nullptr || getPluginFactory == nullptr || ! moduleEntry (library))
    {
        dlclose (library);
        throw std::runtime_error ("not a VST3 module: " + moduleLibrary.getFullPathName().toStdString());
    }

    // owned adopts the reference the call returned without adding one, so clearing factory in
    // unload is the single release that balances it.
    factory = Steinberg::owned (getPluginFactory());

    if (factory == nullptr)
    {
        unload();
        throw std::runtime_error ("the module has no factory");
    }
}

Vst3Host::~Vst3Host()
{
    unload();
}

void Vst3Host::unload() noexcept
{
    // Released first, because after ModuleExit and dlclose the factory's code is gone.
    factory = nullptr;

    if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
        moduleExit();

    dlclose (library);
}

Steinberg::PClassInfo Vst3Host::findClass (const char* category) const
{
    // Returns the first class whose category matches; entries whose getClassInfo fails are
    // skipped, and the throw below is reached when none matches.
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info {};

        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, category) == 0)
            return info;
    }

    throw std::runtime_error (std::string ("the factory has no class of category ") + category);
}
