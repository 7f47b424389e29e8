/*
 * Small helpers that turn sentry values and UUIDs into standard strings for test expectations,
 * plus the path of the running executable read from /proc.
 */
#pragma once

#include <sentry.h>

#include <string>
#include <unistd.h>

/** Short reads of values and ids for test expectations. */
namespace valuehelpers
{
    inline sentry_value_t at (sentry_value_t object, const char* key)
    {
        return sentry_value_get_by_key (object, key);
    }

    inline std::string stringAt (sentry_value_t object, const char* key)
    {
        return sentry_value_as_string (sentry_value_get_by_key (object, key));
    }

    inline std::string toText (const sentry_uuid_t& uuid)
    {
        /* 36 characters of the 8-4-4-4-12 form plus the terminating NUL. */
        char text[37];
        sentry_uuid_as_string (&uuid, text);
        return text;
    }

    inline std::string executablePath()
    {
        char path[4096];
        /* readlink does not terminate its result, so the returned length builds the string; a
           failure (-1) gives an empty string. */
        const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
        return length > 0 ? std::string (path, static_cast<size_t> (length)) : std::string();
    }
}
