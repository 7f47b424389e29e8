/*
 * Builds the small parts of events (UTC timestamps, id texts, level names and hex addresses) and
 * uses them in the C constructors for events, message events, breadcrumbs and stack traces. A
 * stack trace either comes from the caller's addresses or is walked here with backtrace. It is
 * stored as one thread whose frames carry only instruction addresses, which LoadedModules can
 * later resolve.
 */
#include <sentry.h>

#include "EventParts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <execinfo.h>

namespace sentry
{

std::string EventParts::formatTimestamp (std::time_t time)
{
    std::tm utc {};
    // gmtime_r writes into the local tm, so concurrent callers do not share a static result.
    gmtime_r (&time, &utc);

    char text[32];
    // The 20 characters of a four-digit-year timestamp plus the terminator fit in 32 bytes.
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

sentry_value_t EventParts::newTimestamp()
{
    return sentry_value_new_string (formatTimestamp (std::time (nullptr)).c_str());
}

sentry_value_t EventParts::newEventId (const sentry_uuid_t& uuid)
{
    // 36 characters of a UUID's text form plus the terminator.
    char text[37];
    sentry_uuid_as_string (&uuid, text);
    return sentry_value_new_string (text);
}

const char* EventParts::getLevelName (sentry_level_t level) noexcept
{
    switch (level)
    {
        case SENTRY_LEVEL_DEBUG:    return "debug";
        case SENTRY_LEVEL_INFO:     return "info";
        case SENTRY_LEVEL_WARNING:  return "warning";
        case SENTRY_LEVEL_FATAL:    return "fatal";
        case SENTRY_LEVEL_ERROR:
        // Any level not listed, including an out-of-range value, is named "error".
        default:                    return "error";
    }
}

std::string EventParts::formatAddress (uintptr_t address)
{
    // "0x", two hex digits per byte and the terminator: 19 bytes when uintptr_t has 8 bytes,
    // enough for the widest address.
    char text[2 + 2 * sizeof (uintptr_t) + 1];
    std::snprintf (text, sizeof (text), "0x%llx", static_cast<unsigned long long> (address));
    return text;
}

} // namespace sentry

//==============================================================================
using sentry::EventParts;

extern "C"
{

sentry_value_t sentry_value_new_event (void)
{
    auto event = sentry_value_new_object();
    // Every new event starts with a random id and the current time, and Client::capture keeps
    // both.
    sentry_value_set_by_key (event, "event_id", EventParts::newEventId (sentry_uuid_new_v4()));
    sentry_value_set_by_key (event, "timestamp", EventParts::newTimestamp());
    return event;
}

sentry_value_t sentry_value_new_message_event (sentry_level_t level, const char* logger, const char* text)
{
    auto event = sentry_value_new_event();
    sentry_value_set_by_key (event, "level", sentry_value_new_string (EventParts::getLevelName (level)));

    if (logger != nullptr)
        sentry_value_set_by_key (event, "logger", sentry_value_new_string (logger));

    // The text is nested as {"message": {"formatted": text}}; a null text leaves the key out.
    if (text != nullptr)
    {
        auto message = sentry_value_new_object();
        sentry_value_set_by_key (message, "formatted", sentry_value_new_string (text));
        sentry_value_set_by_key (event, "message", message);
    }

    return event;
}

sentry_value_t sentry_value_new_breadcrumb (const char* type, const char* message)
{
    auto breadcrumb = sentry_value_new_object();
    // Breadcrumbs get a timestamp but no id.
    sentry_value_set_by_key (breadcrumb, "timestamp", EventParts::newTimestamp());

    if (type != nullptr)
        sentry_value_set_by_key (breadcrumb, "type", sentry_value_new_string (type));

    if (message != nullptr)
        sentry_value_set_by_key (breadcrumb, "message", sentry_value_new_string (message));

    return breadcrumb;
}

void sentry_event_value_add_stacktrace (sentry_value_t event, void** ips, size_t len)
{
    // Values that are not objects are left untouched.
    if (sentry_value_get_type (event) != SENTRY_VALUE_TYPE_OBJECT)
        return;

    void* walked[EventParts::maxWalkedFrames];

    // With no addresses given, at most maxWalkedFrames frames of the current stack are walked.
    if (ips == nullptr)
    {
        // Leave out the frames of this function (and of whatever wraps backtrace,
        // such as a sanitizer): the trace begins in the caller.
        const auto count = static_cast<size_t> (std::max (0, backtrace (walked, static_cast<int> (EventParts::maxWalkedFrames))));
        // backtrace reports return addresses, so the entry equal to this function's return address
        // is the caller's frame, and the entries before it belong to this function and its
        // wrappers. If no entry matches, only the first is dropped. Example: count 6 with the
        // match at index 2 gives first 2 and len 4.
        const auto* caller = std::find (walked, walked + count, __builtin_return_address (0));
        const auto first = caller != walked + count ? static_cast<size_t> (caller - walked) : std::min<size_t> (1, count);

        ips = walked + first;
        len = count - first;
    }

    // An empty trace adds no "threads" key at all.
    if (len == 0)
        return;

    // Sentry wants the outermost frame first.
    auto frames = sentry_value_new_list();

    // Counting down puts ips[0], the innermost frame, last in the list.
    for (size_t i = len; i-- > 0;)
    {
        auto frame = sentry_value_new_object();
        auto address = EventParts::formatAddress (reinterpret_cast<uintptr_t> (ips[i]));
        sentry_value_set_by_key (frame, "instruction_addr", sentry_value_new_string (address.c_str()));
        sentry_value_append (frames, frame);
    }

    auto stacktrace = sentry_value_new_object();
    sentry_value_set_by_key (stacktrace, "frames", frames);

    auto thread = sentry_value_new_object();
    sentry_value_set_by_key (thread, "stacktrace", stacktrace);

    auto threadList = sentry_value_new_list();
    sentry_value_append (threadList, thread);

    auto threads = sentry_value_new_object();
    sentry_value_set_by_key (threads, "values", threadList);

    // The result has the shape {"threads": {"values": [{"stacktrace": {"frames": [...]}}]}}.
    sentry_value_set_by_key (event, "threads", threads);
}

} // extern "C"
