#pragma once

#include <sentry_juce/sentry_juce.h>
#include <sentry/Options.h>
#include <sentry/Scope.h>
#include <sentry/Value.h>

/** Reading back what the crash-report client was given, through its own interfaces. */
namespace scopeInspection
{
    /** An event holding the client's whole global scope, as a report would carry it. */
    inline sentry::Value scopeAsEvent()
    {
        auto event = sentry_value_new_object();
        sentry::Scope::withScope ([&event] (const sentry::Scope& scope) { scope.applyToEvent (event, 0); });
        return sentry::Value::consume (event);
    }

    /** Borrowed: follows object keys, null where one is missing. */
    inline sentry_value_t lookUp (sentry_value_t value, std::initializer_list<const char*> path)
    {
        for (auto* key : path)
            value = sentry_value_get_by_key (value, key);

        return value;
    }

    inline juce::String textOf (sentry_value_t value)
    {
        return juce::String::fromUTF8 (sentry_value_as_string (value));
    }

    /** The value's JSON text; takes over the caller's reference. */
    inline std::string toJson (sentry_value_t ownedValue)
    {
        return sentry::Value::consume (ownedValue).toJson();
    }

    /** The keys of an object value in their stored order. */
    inline juce::StringArray keysOf (sentry_value_t object)
    {
        juce::StringArray keys;
        auto* json = sentry_value_to_json (object);

        const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (json));
        sentry_string_free (json);

        if (auto* parsedObject = parsed.getDynamicObject())
            for (const auto& property : parsedObject->getProperties())
                keys.add (property.name.toString());

        return keys;
    }
}
