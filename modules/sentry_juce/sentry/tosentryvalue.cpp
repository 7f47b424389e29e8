// Builds new crash-report client values from JUCE and built-in types, one overload per type; the
// string-array overload builds each item with the string overload.
sentry_value_t toSentryValue (int value)
{
    return sentry_value_new_int32 (value);
}

sentry_value_t toSentryValue (double value)
{
    return sentry_value_new_double (value);
}

sentry_value_t toSentryValue (bool value)
{
    return sentry_value_new_bool (value ? 1 : 0);
}

sentry_value_t toSentryValue (const juce::String& value)
{
    return sentry_value_new_string (value.toRawUTF8());
}

sentry_value_t toSentryValue (const juce::StringArray& values)
{
    auto list = sentry_value_new_list();

    // Items keep the array's order; an empty array gives an empty list.
    for (const auto& value : values)
        sentry_value_append (list, toSentryValue (value));

    return list;
}
