#include "logexcerpt.h"

juce::String excerptForLog (const juce::String& text)
{
    // The byte count is at hand; counting the characters walks the whole text.
    if (text.getNumBytesAsUTF8() <= (size_t) maxLoggedTextLength)
        return text;

    const auto length = text.length();

    if (length <= maxLoggedTextLength)
        return text;

    return text.substring (0, maxLoggedTextLength) + "... (" + juce::String (length) + " characters)";
}
