#pragma once

#include <sentry.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace sentry
{

/** The small pieces that events and breadcrumbs are made of. */
struct EventParts
{
    /** RFC 3339 in UTC, e.g. "2020-01-31T12:00:00Z". */
    static std::string formatTimestamp (std::time_t time);
    static sentry_value_t newTimestamp();
    static sentry_value_t newEventId (const sentry_uuid_t& uuid);
    static const char* getLevelName (sentry_level_t level) noexcept;
    /** "0x" and lower-case hex digits, as Sentry reads addresses. */
    static std::string formatAddress (uintptr_t address);

    static constexpr size_t maxWalkedFrames = 128;
};

} // namespace sentry
