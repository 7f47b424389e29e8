#include "eventcapture.h"

#include <sentry/Dsn.h>
#include <sentry/Options.h>

#include <cstring>
#include <typeinfo>

namespace
{
    /** What a dump request hands to Breakpad's callback, on the caller's stack. */
    struct MinidumpRequest
    {
        const std::function<void (juce::File)>& onWritten;
        MinidumpWriterTurn& turn;
        bool calledBack = false;
    };

    /** The filter of the handler that writes a dump on request. Breakpad asks every handler on
        its stack about a crash, the newest first, and this one is on top while the dump is
        written: it lets each crash go on to the crash handler below it, which reports ours and
        hands the others back to the host. Its own dump never asks the filter.
    */
    bool leaveCrashesToTheCrashHandler (void*)
    {
        return false;
    }

    /** Breakpad's callback, on the thread that asked for the dump, after its writer has ended. */
    bool writeMinidumpCallback (const google_breakpad::MinidumpDescriptor& descriptor, void* context, bool succeeded)
    {
        auto& request = *static_cast<MinidumpRequest*> (context);
        request.turn.endDumpOnRequest();
        const juce::File dumpFile (juce::String::fromUTF8 (descriptor.path()));

        request.calledBack = true;
        request.onWritten (succeeded ? dumpFile : juce::File());

        dumpFile.deleteFile();
        return true;
    }

    bool isInitialised (const Sentry* sentry)
    {
        return sentry != nullptr && ! sentry->getDsn().empty();
    }

    /** The client's attachments, copied: its options go with a shutdown. */
    std::vector<sentry::Attachment> copyOptionAttachments()
    {
        if (const auto* options = sentry_get_options())
            return options->attachments;

        return {};
    }

    /** The log goes into the event itself, as it stands now: the scope is applied only when
        the event is captured on the pool, after later calls may have logged more.
    */
    void setLogOf (const sentry::Value& event, const juce::String& log)
    {
        auto extra = sentry_value_get_by_key (event.get(), "extra");

        if (sentry_value_get_type (extra) != SENTRY_VALUE_TYPE_OBJECT)
        {
            extra = sentry_value_new_object();
            sentry_value_set_by_key (event.get(), "extra", extra);
        }

        sentry_value_set_by_key (extra, "Log", toSentryValue (log));
    }

    size_t sizeOfLogIn (const sentry::Value& event)
    {
        return std::strlen (sentry_value_as_string (sentry_value_get_by_key (sentry_value_get_by_key (event.get(), "extra"), "Log")));
    }

    size_t sizeOf (const std::vector<Attachment>& attachments)
    {
        size_t size = 0;

        for (const auto& attachment : attachments)
            size += attachment.second.getSize();

        return size;
    }

    juce::String toText (const sentry_uuid_t& eventId)
    {
        char text[37] {};
        sentry_uuid_as_string (&eventId, text);
        return text;
    }
}

//==============================================================================
void attachMinidumpAndCapture (const sentry::Value& event, const juce::File& minidump)
{
    std::vector<Attachment> attachments;
    juce::MemoryBlock bytes;

    if (minidump != juce::File() && minidump.loadFileAsData (bytes))
        attachments.emplace_back ("upload_file_minidump", std::move (bytes));

    // The job owns the event: dropped unrun, it frees it. The dump and the log are most of
    // what it holds.
    const auto bytesHeld = sizeOf (attachments) + sizeOfLogIn (event);

    Sentry::addDroppableBackgroundJob ([event, attachments = std::move (attachments)]
                                       {
                                           captureAndSendAttachments (event, attachments);
                                       },
                                       bytesHeld, "a capture");
}

void captureAndSendAttachments (const sentry::Value& event, const std::vector<Attachment>& attachments)
{
    // The capture queues the transport's job, which runs after this one: attachments go first.
    const auto eventId = sentry_capture_event (sentry::Value (event).release());
    sendAttachments (eventId, {}, attachments);
}

void sendAttachments (sentry_uuid_t eventId, std::vector<FileToAttach> files, std::vector<Attachment> attachments)
{
    const auto optionAttachments = copyOptionAttachments();

    if (optionAttachments.empty())
        return;

    const auto* sentry = Sentry::getInstanceWithoutCreating();
    const sentry::Dsn dsn (sentry != nullptr ? sentry->getDsn() : std::string());
    const auto eventIdText = toText (eventId);

    if (sentry_uuid_is_nil (&eventId) || ! dsn.isValid())
    {
        juce::Logger::writeToLog ("The event was not captured: no attachments are sent for it");
        return;
    }

    for (const auto& attachment : optionAttachments)
        files.emplace_back (juce::String::fromUTF8 (attachment.name.c_str()),
                            juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (attachment.path.c_str())));

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;

        if (file.second.loadFileAsData (bytes))
            attachments.emplace_back (file.first, std::move (bytes));
    }

    if (attachments.empty())
    {
        juce::Logger::writeToLog ("No attachment of event " + eventIdText + " could be read: none are sent");
        return;
    }

    juce::Logger::writeToLog ("Sending attachments for event " + eventIdText + "...");

    auto url = juce::URL::createWithoutParsing (dsn.getAttachmentUrl (eventId));

    for (const auto& attachment : attachments)
        url = url.withDataToUpload (attachment.first, attachment.first, attachment.second, "application/octet-stream");

    const auto reply = CancellableWebRequest (url, true).perform();

    if (reply.received && reply.text.isNotEmpty())
        juce::Logger::writeToLog ("Response:" + excerptForLog (reply.text));
}

//==============================================================================
void Sentry::captureMessage (sentry_level_t level, const juce::String& message, const juce::String& logger)
{
    captureWithMinidump (sentry_value_new_message_event (level,
                                                         logger.isEmpty() ? nullptr : logger.toRawUTF8(),
                                                         message.toRawUTF8()));
}

void Sentry::captureException (const std::string& type, const std::string& value)
{
    auto exception = sentry_value_new_object();
    sentry_value_set_by_key (exception, "type", sentry_value_new_string (type.c_str()));
    sentry_value_set_by_key (exception, "value", sentry_value_new_string (value.c_str()));
    sentry_value_set_by_key (exception, "thread_id", sentry_value_new_int32 (0));

    auto event = sentry_value_new_event();
    sentry_value_set_by_key (event, "exception", exception);
    captureWithMinidump (event);
}

void Sentry::captureException (const std::exception& exception)
{
    captureException (exceptionTypeName (typeid (exception).name()), exception.what());
}

void Sentry::captureWithMinidump (sentry_value_t eventToCapture)
{
    const auto event = sentry::Value::consume (eventToCapture);

    if (! isInitialised (getInstanceWithoutCreating()))
    {
        juce::Logger::writeToLog ("Crash reporting is not initialised: the event is not captured");
        return;
    }

    sentry_event_value_add_stacktrace (event.get(), nullptr, 0);
    setLogOf (event, getLogFileContents());

    writeMinidump ([&event] (juce::File minidump) { attachMinidumpAndCapture (event, minidump); });
}

void Sentry::writeMinidump (const std::function<void (juce::File)>& onWritten)
{
    auto* sentry = getInstanceWithoutCreating();

    if (! isInitialised (sentry) || sentry->crashHandler == nullptr)
    {
        juce::Logger::writeToLog ("Crash reporting is not initialised: no minidump is written");
        onWritten ({});
        return;
    }

    const juce::ScopedLock dumping (sentry->minidumpLock);

    // Breakpad returns without calling back when it cannot start its writer. Its static
    // WriteMinidump would push a handler without a filter, which takes every crash of the
    // process while the dump is written; this one declines them all.
    MinidumpRequest request { onWritten, sentry->crashHandler->getMinidumpWriterTurn() };
    google_breakpad::ExceptionHandler writer (google_breakpad::MinidumpDescriptor (sentry->crashHandler->minidump_descriptor().directory()),
                                              leaveCrashesToTheCrashHandler, writeMinidumpCallback, &request, false, -1);

    // A crash that is being reported has the turn for good: the process is ending.
    if (request.turn.beginDumpOnRequest())
    {
        writer.WriteMinidump();
        request.turn.endDumpOnRequest();
    }

    if (! request.calledBack)
        onWritten ({});
}
