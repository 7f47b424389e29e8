#include <sentry.h>
#include <sentry/Scope.h>
#include <sentry/Value.h>

#include "ValueHelpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace valuehelpers;

namespace
{
    sentry_value_t framesOf (sentry_value_t event)
    {
        auto thread = sentry_value_get_by_index (sentry_value_get_by_key (sentry_value_get_by_key (event, "threads"), "values"), 0);
        return sentry_value_get_by_key (sentry_value_get_by_key (thread, "stacktrace"), "frames");
    }
}

// Exported, so that the frames it leaves can be named.
extern "C" __attribute__ ((visibility ("default"), noinline)) void addStacktraceOfThisFunction (sentry_value_t event)
{
    sentry_event_value_add_stacktrace (event, nullptr, 0);
    asm volatile ("");   // keeps the call from becoming a tail call
}

TEST (Event, NewEventHasIdAndUtcTimestamp)
{
    auto event = sentry::Value::consume (sentry_value_new_event());

    const auto id = sentry_uuid_from_string (stringAt (event.get(), "event_id").c_str());
    EXPECT_FALSE (sentry_uuid_is_nil (&id));
    EXPECT_TRUE (std::regex_match (stringAt (event.get(), "timestamp"),
                                   std::regex ("^20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z$")))
        << stringAt (event.get(), "timestamp");

    auto other = sentry::Value::consume (sentry_value_new_event());
    EXPECT_NE (stringAt (other.get(), "event_id"), stringAt (event.get(), "event_id"));
}

TEST (Event, MessageEventCarriesLevelLoggerAndText)
{
    struct Case { sentry_level_t level; const char* name; };

    for (auto c : { Case { SENTRY_LEVEL_DEBUG, "debug" }, Case { SENTRY_LEVEL_INFO, "info" },
                    Case { SENTRY_LEVEL_WARNING, "warning" }, Case { SENTRY_LEVEL_ERROR, "error" },
                    Case { SENTRY_LEVEL_FATAL, "fatal" } })
    {
        auto event = sentry::Value::consume (sentry_value_new_message_event (c.level, "audio", "buffer underrun"));
        EXPECT_EQ (stringAt (event.get(), "level"), c.name);
        EXPECT_EQ (stringAt (event.get(), "logger"), "audio");
        EXPECT_EQ (stringAt (sentry_value_get_by_key (event.get(), "message"), "formatted"), "buffer underrun");
        EXPECT_FALSE (sentry_value_is_null (sentry_value_get_by_key (event.get(), "event_id")));
    }

    auto withoutLogger = sentry::Value::consume (sentry_value_new_message_event (SENTRY_LEVEL_INFO, nullptr, "text"));
    EXPECT_TRUE (sentry_value_is_null (sentry_value_get_by_key (withoutLogger.get(), "logger")));
}

TEST (Event, StacktraceOfTheCallingThreadEndsInTheCaller)
{
    auto event = sentry::Value::consume (sentry_value_new_event());
    addStacktraceOfThisFunction (event.get());

    auto frames = framesOf (event.get());
    ASSERT_GT (sentry_value_get_length (frames), 2u);

    for (size_t i = 0; i < sentry_value_get_length (frames); ++i)
        EXPECT_EQ (stringAt (sentry_value_get_by_index (frames, i), "instruction_addr").rfind ("0x", 0), 0u);

    auto eventValue = event.get();
    sentry::Scope::withScope ([&eventValue] (const sentry::Scope& scope) { scope.applyToEvent (eventValue, sentry::Scope::stacktraces); });

    // Innermost frame last: the function that asked for the trace, in this program.
    auto innermost = sentry_value_get_by_index (frames, sentry_value_get_length (frames) - 1);
    EXPECT_EQ (stringAt (innermost, "function"), "addStacktraceOfThisFunction");
    EXPECT_EQ (stringAt (innermost, "package"), executablePath());
    EXPECT_EQ (stringAt (innermost, "image_addr").rfind ("0x", 0), 0u);
}

TEST (Event, StacktraceFromGivenAddressesIsOutermostFirst)
{
    auto event = sentry::Value::consume (sentry_value_new_event());
    void* addresses[] = { reinterpret_cast<void*> (0x1000), reinterpret_cast<void*> (0xabcdef) };
    sentry_event_value_add_stacktrace (event.get(), addresses, 2);

    auto frames = framesOf (event.get());
    ASSERT_EQ (sentry_value_get_length (frames), 2u);
    EXPECT_EQ (stringAt (sentry_value_get_by_index (frames, 0), "instruction_addr"), "0xabcdef");
    EXPECT_EQ (stringAt (sentry_value_get_by_index (frames, 1), "instruction_addr"), "0x1000");

    // Not an event object: nothing happens.
    sentry_event_value_add_stacktrace (sentry_value_new_null(), addresses, 2);
}

TEST (Event, BreadcrumbHasTimestampTypeAndMessage)
{
    auto crumb = sentry::Value::consume (sentry_value_new_breadcrumb ("navigation", "page loaded"));
    EXPECT_EQ (stringAt (crumb.get(), "type"), "navigation");
    EXPECT_EQ (stringAt (crumb.get(), "message"), "page loaded");
    EXPECT_FALSE (stringAt (crumb.get(), "timestamp").empty());
}
