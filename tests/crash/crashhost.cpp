// A small plug-in host for the crash tests. Like a real host it has a crash handler of its own,
// installed before any plug-in is loaded; then it loads one library and makes a crash happen
// either inside the plug-in's code or in its own code on a thread of its own.
//
// Usage: crashhost <format> <library> <where> [<how> [<format> <library>]...]
//   format  crash-plugin  the test library (crashPluginStart, then crashPluginCrash (<how>))
//           vst2          a VST2 library (VSTPluginMain)
//           vst3          a VST3 library (ModuleEntry, GetPluginFactory, the audio component)
//   where   plugin        inside the plug-in: crash-plugin crashes as <how> says; a VST2
//                         library is asked for its output pin properties with no place to
//                         write them, a VST3 component for its output bus info
//           host-thread   a null write in this program, on a thread of its own
//           host-after-close  the plug-in is closed first (VST2 effClose; VST3 the
//                         component released and ModuleExit), then a null write as above;
//                         <how> is "handler-after-load" for a host that installs its crash
//                         handler only after loading the plug-in, else it does so before
//   further format and library pairs are loaded after the first plug-in and before the crash,
//   so that their crash handlers are installed on top of its own
//   <where> may carry a prefix that comes first:
//           survive-      the host survives a fault of its own, as hosts that guard calls do:
//                         a null write under sigsetjmp, which its handler ends with
//                         siglongjmp; prints "survived"
//           capture-      (crash-plugin only) the plug-in writes a minidump on request, and the
//                         crash happens on a thread of its own while the dump's callback runs
//
// With CRASH_HOST_HOLD_DESCRIPTORS set, it holds what a DAW may hold while plug-ins run: a file
// open on descriptor 7 and a socket listening on 127.0.0.1 on descriptor 8, neither of them
// close-on-exec.
//
// Prints "loaded" once the plug-in is instantiated. The host's handler prints "host handler: "
// and the signal number, then exits with 3. Exit 2: bad arguments or the library did not load;
// exit 4: no crash happened.

#include <pluginterfaces/fst/fst.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace
{
    // Short texts into a file or a pipe go in one piece.
    void writeText (const char* text)
    {
        [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, text, std::strlen (text));
    }

    // Set while the host runs code that it guards; the handler has nothing else to find it by.
    std::atomic<sigjmp_buf*> guardedCall { nullptr };

    // Only async-signal-safe calls in here.
    void hostCrashHandler (int signalNumber)
    {
        if (auto* guard = guardedCall.load())
            ::siglongjmp (*guard, 1);

        char digits[] = "00\n";
        digits[0] = static_cast<char> ('0' + (signalNumber / 10) % 10);
        digits[1] = static_cast<char> ('0' + signalNumber % 10);

        writeText ("host handler: ");
        writeText (digits);
        ::_exit (3);
    }

    void installHostCrashHandler()
    {
        struct sigaction action {};
        action.sa_handler = hostCrashHandler;
        sigemptyset (&action.sa_mask);

        for (auto signalNumber : { SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE })
            ::sigaction (signalNumber, &action, nullptr);
    }

    [[noreturn]] void fail (const std::string& message)
    {
        std::fprintf (stderr, "crashhost: %s\n", message.c_str());
        std::fflush (stderr);
        ::_exit (2);
    }

    void* openLibrary (const char* path)
    {
        auto* library = ::dlopen (path, RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            fail (std::string ("dlopen: ") + ::dlerror());

        return library;
    }

    template <typename Function>
    Function findFunction (void* library, const char* name)
    {
        auto* symbol = ::dlsym (library, name);

        if (symbol == nullptr)
            fail (std::string ("no ") + name + " in the library");

        return reinterpret_cast<Function> (symbol);
    }

    //==============================================================================
    constexpr int heldFileDescriptor = 7, heldSocketDescriptor = 8;

    /** Moves a descriptor to a fixed number, without close-on-exec as dup2 leaves it. */
    void holdAs (int descriptor, int number, const char* what)
    {
        if (descriptor == number)
            return;

        if (descriptor < 0 || ::dup2 (descriptor, number) != number)
            fail (std::string ("cannot hold ") + what);

        ::close (descriptor);
    }

    void holdDescriptorsLikeADaw()
    {
        holdAs (::open ("/proc/self/exe", O_RDONLY), heldFileDescriptor, "a file");

        const auto listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (listener < 0
            || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, 4) != 0)
            fail ("cannot listen on 127.0.0.1");

        holdAs (listener, heldSocketDescriptor, "a socket");
    }

    //==============================================================================
    // Kept out of line so that the crashing frame is this program's.
    __attribute__ ((noinline)) void crashInHostCode()
    {
        volatile int* volatile target = nullptr;
        *target = 42;
    }

    void crashOnHostThread()
    {
        std::thread (crashInHostCode).join();
    }

    /** Faults in this program's code under a guard, and goes on. */
    void surviveOwnFault()
    {
        sigjmp_buf guard;

        if (sigsetjmp (guard, 1) == 0)
        {
            guardedCall = &guard;
            crashInHostCode();
            fail ("the guarded null write did not fault");
        }

        guardedCall = nullptr;
        writeText ("survived\n");
    }

    //==============================================================================
    struct CrashPlugin
    {
        explicit CrashPlugin (void* library)
            : crash (findFunction<void (*) (const char*)> (library, "crashPluginCrash")),
              capture (findFunction<void (*) (void (*) (void*), void*)> (library, "crashPluginCapture"))
        {
            findFunction<void (*)()> (library, "crashPluginStart")();
        }

        void (*crash) (const char*);
        void (*capture) (void (*) (void*), void*);
    };

    constexpr t_fstInt32 vst2EffectMagic = 0x56737450; // 'VstP'

    t_fstPtrInt vst2HostCallback (AEffect*, int opcode, int, t_fstPtrInt, void*, float)
    {
        return opcode == audioMasterVersion ? kVstVersion : 0;
    }

    AEffect* instantiateVst2 (void* library)
    {
        using EntryPoint = AEffect* (*) (audioMasterCallback);
        auto* effect = findFunction<EntryPoint> (library, "VSTPluginMain") (vst2HostCallback);

        if (effect == nullptr || effect->magic != vst2EffectMagic)
            fail ("VSTPluginMain gave no plug-in");

        return effect;
    }

    void crashInsideVst2 (AEffect* effect)
    {
        // The wrapper fills in the properties without checking where.
        effect->dispatcher (effect, effGetOutputProperties, 0, 0, nullptr, 0.0f);
    }

    Steinberg::Vst::IComponent* instantiateVst3 (void* library)
    {
        using namespace Steinberg;

        if (! findFunction<bool (*) (void*)> (library, "ModuleEntry") (library))
            fail ("ModuleEntry failed");

        auto* factory = findFunction<IPluginFactory* (*)()> (library, "GetPluginFactory")();

        if (factory == nullptr)
            fail ("GetPluginFactory gave no factory");

        for (int32 index = 0; index < factory->countClasses(); ++index)
        {
            PClassInfo info {};

            if (factory->getClassInfo (index, &info) != kResultOk
                || std::strcmp (info.category, kVstAudioEffectClass) != 0)
                continue;

            void* component = nullptr;

            if (factory->createInstance (info.cid, Vst::IComponent_iid, &component) == kResultOk && component != nullptr)
                return static_cast<Vst::IComponent*> (component);
        }

        fail ("the factory made no audio component");
    }

    void crashInsideVst3 (Steinberg::Vst::IComponent* component)
    {
        // The wrapper fills in the bus info without checking where.
        Steinberg::Vst::BusInfo* volatile nowhere = nullptr;
        component->getBusInfo (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, *nowhere);
    }

    /** What makes a loaded plug-in crash inside its own code, what closes it, and what runs a
        function while it writes a minidump on request (crash-plugin only).
    */
    struct LoadedPlugin
    {
        std::function<void()> crashInside, close;
        std::function<void (const std::function<void()>&)> duringCapture;
    };

    void runFunction (void* function)
    {
        (*static_cast<const std::function<void()>*> (function))();
    }

    /** Instantiates the plug-in. */
    LoadedPlugin loadPlugin (const std::string& format, void* library, const char* how)
    {
        if (format == "crash-plugin")
        {
            const CrashPlugin plugin (library);

            return { [plugin, how] { plugin.crash (how); },
                     [] {},
                     [plugin] (const std::function<void()>& function)
                     {
                         plugin.capture (runFunction, const_cast<std::function<void()>*> (&function));
                     } };
        }

        if (format == "vst2")
        {
            auto* effect = instantiateVst2 (library);
            effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);

            return { [effect] { crashInsideVst2 (effect); },
                     [effect] { effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f); },
                     {} };
        }

        if (format == "vst3")
        {
            auto* component = instantiateVst3 (library);

            return { [component] { crashInsideVst3 (component); },
                     [component, library]
                     {
                         component->release();
                         findFunction<bool (*)()> (library, "ModuleExit")();
                     },
                     {} };
        }

        fail ("unknown format: " + format);
    }
}

int main (int argc, char* argv[])
{
    if (argc < 4)
        fail ("usage: crashhost crash-plugin|vst2|vst3 <library> plugin|host-thread [<how> [<format> <library>]...]");

    const std::string format (argv[1]);
    std::string where (argv[3]);
    const char* how = argc > 4 ? argv[4] : "";

    const auto takePrefix = [&where] (const std::string& prefix)
    {
        const auto found = where.rfind (prefix, 0) == 0;

        if (found)
            where.erase (0, prefix.size());

        return found;
    };

    const auto surviveFirst = takePrefix ("survive-");
    const auto duringCapture = takePrefix ("capture-");

    if (where != "plugin" && where != "host-thread" && where != "host-after-close")
        fail ("unknown place for the crash: " + where);

    const auto handlerAfterLoad = where == "host-after-close" && std::string (how) == "handler-after-load";

    // The crashes are the point of this program: no core files for them.
    const rlimit noCore { 0, 0 };
    ::setrlimit (RLIMIT_CORE, &noCore);

    if (std::getenv ("CRASH_HOST_HOLD_DESCRIPTORS") != nullptr)
        holdDescriptorsLikeADaw();

    if (! handlerAfterLoad)
        installHostCrashHandler();

    const auto plugin = loadPlugin (format, openLibrary (argv[2]), how);

    for (int next = 5; next + 1 < argc; next += 2)
        loadPlugin (argv[next], openLibrary (argv[next + 1]), "");

    if (handlerAfterLoad)
        installHostCrashHandler();

    writeText ("loaded\n");

    if (surviveFirst)
        surviveOwnFault();

    if (duringCapture)
    {
        if (! plugin.duringCapture || where == "host-after-close")
            fail ("a crash during a capture needs crash-plugin, and plugin or host-thread");

        if (where == "plugin")
            plugin.duringCapture ([&plugin] { std::thread (plugin.crashInside).join(); });
        else
            plugin.duringCapture (crashOnHostThread);
    }
    else if (where == "plugin")
    {
        plugin.crashInside();
    }
    else
    {
        if (where == "host-after-close")
        {
            plugin.close();
            writeText ("closed\n");
        }

        crashOnHostThread();
    }

    return 4;
}
