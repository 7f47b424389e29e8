#pragma once

/** Conversions of JUCE and built-in values into new values of the crash-report client.
    Each returns a value with one reference, which the caller hands on or releases.
*/
sentry_value_t toSentryValue (int value);
sentry_value_t toSentryValue (double value);
sentry_value_t toSentryValue (bool value);
sentry_value_t toSentryValue (const juce::String& value);
sentry_value_t toSentryValue (const juce::StringArray& values);

/** A string literal would otherwise silently become a bool. */
sentry_value_t toSentryValue (const char*) = delete;
