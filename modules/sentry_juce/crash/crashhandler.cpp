#include "crashhandler.h"

#include <sentry/Dsn.h>
#include <sentry/Options.h>
#include <sentry/Scope.h>

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdint>
#include <exception>
#include <typeinfo>

namespace
{
    // A walk that never ends (a corrupted stack that loops) must not keep the crash waiting.
    constexpr int maxFramesWalked = 256;

    // How long a crashed thread waits for its report. Past this the report is stuck, most
    // likely on a lock that the crashed thread holds, and the process ends without it.
    constexpr int reportTimeoutSeconds = 60;

    // A dump on request takes about 100 ms, longer in a large host; past this its writer is stuck.
    constexpr int dumpOnRequestTimeoutMs = 10000;

    // The whole upload, from connecting to the reply's last byte, well inside the report's
    // own limit: a server that trickles its reply must not hold the crashed host.
    constexpr int uploadDeadlineMs = 20000;

    // An event id is 32 characters; the server decides what else comes back.
    constexpr size_t maxReplyBytes = 4096;

    //==============================================================================
    juce::String fromUtf16 (const uint16_t* text, size_t maxLength)
    {
        size_t length = 0;

        while (length < maxLength && text[length] != 0)
            ++length;

        const auto* start = reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text);
        return { juce::CharPointer_UTF16 (start), juce::CharPointer_UTF16 (start + length) };
    }

    void logAssertion (const MDRawAssertionInfo& assertion)
    {
        const auto maxLength = sizeof (assertion.expression) / sizeof (assertion.expression[0]);

        juce::Logger::writeToLog ("expression: " + fromUtf16 (assertion.expression, maxLength));
        juce::Logger::writeToLog ("function: " + fromUtf16 (assertion.function, maxLength));
        juce::Logger::writeToLog ("file: " + fromUtf16 (assertion.file, maxLength));
        juce::Logger::writeToLog ("line: " + juce::String (assertion.line));
        juce::Logger::writeToLog ("type: " + juce::String (assertion.type));
    }

    //==============================================================================
    /** The load address of the module that holds an address, or null when none does. */
    const void* findModuleBase (std::uintptr_t address) noexcept
    {
        Dl_info info {};
        return dladdr (reinterpret_cast<const void*> (address), &info) != 0 ? info.dli_fbase : nullptr;
    }

    /** What the walk over the crashed stack has seen so far. */
    struct CrashedStackWalk
    {
        const void* ownModuleBase = nullptr;
        int framesLeft = maxFramesWalked;
        bool reachedCrashedFrame = false;
        bool foundOwnFrame = false;

        void visit (std::uintptr_t address) noexcept
        {
            if (findModuleBase (address) == ownModuleBase)
                foundOwnFrame = true;
        }
    };

    /** The frame that the signal interrupted, when its address lies in no module: a call
        through a null or stale function pointer. The unwinder cannot go on from there, but
        the call left its return address on top of the stack.
    */
    void visitCallerOfStrayFrame (_Unwind_Context* context, CrashedStackWalk& walk) noexcept
    {
       #if defined (__x86_64__)
        constexpr int stackPointerRegister = 7;
        const auto stackPointer = _Unwind_GetGR (context, stackPointerRegister);

        // Read through the kernel: a stray jump may have left a bad stack pointer, and a
        // fault here, inside the signal handler, would end the process on the spot.
        std::uintptr_t returnAddress = 0;
        iovec into { &returnAddress, sizeof (returnAddress) };
        iovec from { reinterpret_cast<void*> (stackPointer), sizeof (returnAddress) };

        if (process_vm_readv (getpid(), &into, 1, &from, 1, 0) == (ssize_t) sizeof (returnAddress))
            walk.visit (returnAddress - 1);
       #else
        juce::ignoreUnused (context, walk);
       #endif
    }

    _Unwind_Reason_Code visitFrame (_Unwind_Context* context, void* state)
    {
        auto& walk = *static_cast<CrashedStackWalk*> (state);

        if (walk.framesLeft-- <= 0)
            return _URC_END_OF_STACK;

        int isSignalFrame = 0;
        const auto instructionPointer = static_cast<std::uintptr_t> (_Unwind_GetIPInfo (context, &isSignalFrame));

        // The frames up to the signal frame are the handler's own (this filter, Breakpad's
        // signal handler); they lie in this library too and say nothing about the crash.
        if (! walk.reachedCrashedFrame)
        {
            if (isSignalFrame == 0)
                return _URC_NO_REASON;

            walk.reachedCrashedFrame = true;

            if (findModuleBase (instructionPointer) == nullptr)
                visitCallerOfStrayFrame (context, walk);
        }

        // A return address points past its call, maybe into the next function already.
        walk.visit (isSignalFrame != 0 ? instructionPointer : instructionPointer - 1);

        return walk.foundOwnFrame ? _URC_END_OF_STACK : _URC_NO_REASON;
    }

    /** True when a frame of this library lies on the crashed stack, or when this library
        cannot be found at all: then every crash is kept rather than lost.

        On Linux this runs on the crashed thread inside the signal handler, on a small stack:
        it allocates nothing and takes no lock of ours. The unwinder and dladdr are not
        async-signal-safe by the letter; in practice the only lock they take is the loader's,
        which is recursive, so even a crash inside the loader does not stop them.
    */
    bool claimsCrash (const MDRawAssertionInfo* assertion)
    {
        if (assertion != nullptr)
            logAssertion (*assertion);

        CrashedStackWalk walk;
        walk.ownModuleBase = findModuleBase (reinterpret_cast<std::uintptr_t> (&findModuleBase));

        if (walk.ownModuleBase == nullptr)
            return true;

        _Unwind_Backtrace (visitFrame, &walk);
        return walk.foundOwnFrame;
    }

    /** Whether the crash that this thread is handling is ours, for the filter and for the
        first look at a crash. Linux Breakpad passes no crash context and no assertion details;
        the walk starts from the frame that the signal interrupted.
    */
    bool isOwnCrash()
    {
        return claimsCrash (nullptr);
    }

    /** On the report thread: the dump that Breakpad has just written goes to the server. */
    void reportMinidump (const char* dumpPath)
    {
        const juce::File dumpFile (juce::String::fromUTF8 (dumpPath));
        juce::MemoryBlock minidump;

        if (! dumpFile.loadFileAsData (minidump))
            return;

        auto event = sentry_value_new_event();
        sentry_value_set_by_key (event, "level", sentry_value_new_string ("fatal"));
        sendCrashReport (event, minidump);

        dumpFile.deleteFile();
    }

    //==============================================================================
    /** On the crash road this runs on the report thread, which handles no exception: the
        report is named after the failed check that preceded the crash, if any.
    */
    juce::String chooseTransaction (const juce::String& pendingMessage)
    {
        if (const auto exception = std::current_exception())
        {
            try
            {
                std::rethrow_exception (exception);
            }
            catch (const std::exception& e)
            {
                return juce::translate ("Unhandled Exception {type}: {what}")
                           .replace ("{type}", juce::String (exceptionTypeName (typeid (e).name())))
                           .replace ("{what}", juce::String::fromUTF8 (e.what()));
            }
            catch (...)
            {
                return juce::translate ("Unhandled Unknown Exception");
            }
        }

        return pendingMessage.isEmpty() ? juce::String ("CRASH!") : pendingMessage;
    }

    juce::String toJson (sentry_value_t value)
    {
        auto* json = sentry_value_to_json (value);
        const auto text = juce::String::fromUTF8 (json);
        sentry_string_free (json);
        return text;
    }

    /** 32 hex digits, or the 36-character form with dashes (8-4-4-4-12). */
    bool isEventId (const juce::String& text)
    {
        if (text.length() != 32 && text.length() != 36)
            return false;

        const auto dashed = text.length() == 36;

        for (int i = 0; i < text.length(); ++i)
        {
            const auto shouldBeDash = dashed && (i == 8 || i == 13 || i == 18 || i == 23);

            if (shouldBeDash ? text[i] != '-' : juce::CharacterFunctions::getHexDigitValue (text[i]) < 0)
                return false;
        }

        return true;
    }

    /** Posts the form and returns the event id that the server sent back; empty when it
        sent none (no connection, an error status, a reply that is no event id).
    */
    juce::String post (const juce::URL& request)
    {
        const auto reply = CancellableWebRequest (request, true)
                               .withMaxReplySize (maxReplyBytes)
                               .withDeadline (juce::Time::getMillisecondCounter() + (juce::uint32) uploadDeadlineMs)
                               .perform();

        const auto eventId = reply.text.trim();

        if (! reply.received || reply.statusCode < 200 || reply.statusCode > 299 || ! isEventId (eventId))
            return {};

        return eventId;
    }
}

//==============================================================================
bool CrashHandler::crashFilterCallback (void* context)
{
    if (! isOwnCrash())
        return false;

    // Breakpad writes the crash's dump as soon as this returns.
    static_cast<CrashHandler*> (context)->takeTurnForCrash (dumpOnRequestTimeoutMs);
    return true;
}

bool CrashHandler::minidumpWrittenCallback (const google_breakpad::MinidumpDescriptor& descriptor, void* context, bool)
{
    static_cast<CrashHandler*> (context)->reportAndWait (descriptor.path(), reportTimeoutSeconds);
    return true;
}

CrashHandler::CrashHandler (const juce::File& dumpDirectory)
    : CrashReportThread (reportMinidump),
      google_breakpad::ExceptionHandler (google_breakpad::MinidumpDescriptor (dumpDirectory.getFullPathName().toStdString()),
                                         crashFilterCallback,
                                         minidumpWrittenCallback,
                                         this,
                                         ! juce::juce_isRunningUnderDebugger(),
                                         -1)
{
    rememberOwnHandlers();
    handOnCrashesOfOthers (isOwnCrash);
}

CrashHandler::~CrashHandler()
{
    rememberReplacedHandlers();
}

//==============================================================================
void sendCrashReport (sentry_value_t event, const juce::MemoryBlock& minidump)
{
    sentry_set_extra ("Log", toSentryValue (Sentry::getLogFileContents()));
    sentry_set_transaction (chooseTransaction (Sentry::takePendingMessage()).toRawUTF8());

    const auto applyScopeToEvent = [&event] (const sentry::Scope& scope) { scope.applyToEvent (event, sentry::Scope::all); };
    sentry::Scope::withScope (applyScopeToEvent);

    const auto minidumpUrl = sentry::Dsn (Sentry::getInstance()->getDsn()).getMinidumpUrl();
    const auto eventJson = toJson (event);
    sentry_value_decref (event);

    auto request = juce::URL::createWithoutParsing (minidumpUrl)
                       .withDataToUpload ("upload_file_minidump", "upload_file_minidump", minidump, "application/octet-stream")
                       .withParameter ("sentry", eventJson);

    if (const auto* options = sentry_get_options())
    {
        for (const auto& attachment : options->attachments)
        {
            const auto path = juce::String::fromUTF8 (attachment.path.c_str());
            juce::MemoryBlock contents;

            if (juce::File::createFileWithoutCheckingPath (path).loadFileAsData (contents))
            {
                juce::Logger::writeToLog ("Attaching: " + path);

                const auto name = juce::String::fromUTF8 (attachment.name.c_str());
                request = request.withDataToUpload (name, name, contents, "application/octet-stream");
            }
        }
    }

    const auto eventId = post (request);
    juce::Logger::writeToLog ("event id:" + eventId);

    Sentry::showCrashReportPage (eventId);
}

std::string exceptionTypeName (const char* typeidName)
{
    return typeidName;
}
