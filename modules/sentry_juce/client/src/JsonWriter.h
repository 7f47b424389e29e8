#pragma once

#include <sentry.h>

#include <string>
#include <string_view>

namespace sentry
{

/** Writes values as JSON. The output is valid UTF-8 whatever the strings hold:
    control characters are escaped and broken UTF-8 sequences become U+FFFD. */
class JsonWriter
{
public:
    static std::string write (sentry_value_t value);

private:
    JsonWriter() = default;

    void writeValue (sentry_value_t value);
    void writeString (std::string_view text);
    void writeDouble (double number);

    std::string out;
};

} // namespace sentry
