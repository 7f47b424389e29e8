#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <memory>

/** A minimal VST3 host on the raw interfaces.

    It loads a module the way Linux hosts do (dlopen, ModuleEntry, GetPluginFactory), hands out
    the factory and creates initialised instances of the module's classes. ModuleExit and
    dlclose follow when the host goes, so every instance must be gone by then.
*/
class Vst3Host
{
public:
    /** Loads the library inside a .vst3 bundle; throws std::runtime_error when it cannot. */
    explicit Vst3Host (const juce::File& moduleLibrary);
    ~Vst3Host();

    Steinberg::IPluginFactory& getFactory() const noexcept   { return *factory; }

    /** The factory seen through a later factory interface (IPluginFactory2, IPluginFactory3),
        or null when the module does not offer it.
    */
    template <typename FactoryInterface>
    Steinberg::IPtr<FactoryInterface> getFactoryAs() const
    {
        return Steinberg::FUnknownPtr<FactoryInterface> (factory.get());
    }

    /** The module's class of the given category; throws when the factory lists none. */
    Steinberg::PClassInfo findClass (const char* category) const;

    /** Creates an instance of the class and initialises it with this host's context; it is
        terminated and released when its last pointer goes. Returns null when the module cannot
        create it or refuses to be initialised.
    */
    template <typename Interface>
    std::shared_ptr<Interface> createInstance (const Steinberg::TUID classId)
    {
        void* object = nullptr;

        if (factory->createInstance (classId, Interface::iid, &object) != Steinberg::kResultOk || object == nullptr)
            return {};

        auto* instance = static_cast<Interface*> (object);

        if (instance->initialize (&hostApplication) != Steinberg::kResultOk)
        {
            instance->release();
            return {};
        }

        return std::shared_ptr<Interface> (instance, [] (Interface* i)
        {
            i->terminate();
            i->release();
        });
    }

private:
    void unload() noexcept;

    void* library = nullptr;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
    Steinberg::Vst::HostApplication hostApplication;

    JUCE_DECLARE_NON_COPYABLE (Vst3Host)
};
