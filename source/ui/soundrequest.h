#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The two parameters of a sound request that the game page sends as the fragment of a
    navigation's address: "#playSound=<name>&volume=<0 to 1>".

    The fragment is read as a query string, names and values decoded as juce::URL decodes
    them ('+' a space, %XX a byte of UTF-8), names compared without regard to case, and a later
    pair replacing an earlier one. It is read in one pass over the text, since it comes from the
    page and the message thread waits for it.
*/
struct SoundRequest
{
    /** A fragment longer than this (in bytes of UTF-8) is no sound request of the game's and
        is not read.
    */
    static constexpr int maxFragmentBytes = 4096;

    /** Reads the fragment of the address: all text after its first '#'. Nothing when the
        fragment is longer than maxFragmentBytes.
    */
    static std::optional<SoundRequest> fromAddress (const juce::String& address);

    std::optional<juce::String> playSound;
    std::optional<juce::String> volume;
};
