/*
 * getCharacterLength checks one UTF-8 sequence against the well-formed byte ranges. isWellFormed
 * and toString both step through a buffer by the lengths it returns, so all three agree on where
 * characters begin. toString first scans for a bad byte; when there is none, it builds the string
 * straight from the bytes. Otherwise it copies each good sequence as it is and writes a
 * replacement character for each bad byte, moving on one byte at a time.
 */
#include "wellformedutf8.h"

namespace WellFormedUtf8
{

size_t getCharacterLength (const char* bytes, size_t numBytes) noexcept
{
    // Empty input holds no character, and bytes[0] is never read.
    if (numBytes == 0)
        return 0;

    const auto first = (juce::uint8) bytes[0];

    if (first < 0x80)
        return 1;

    // The range of the second byte narrows for some first bytes: this leaves out overlong
    // forms, the surrogates and anything above U+10FFFF.
    size_t length = 0;
    juce::uint8 secondMin = 0x80, secondMax = 0xbf;

    if (first >= 0xc2 && first <= 0xdf)       length = 2;
    else if (first == 0xe0)                    { length = 3; secondMin = 0xa0; }
    else if (first == 0xed)                    { length = 3; secondMax = 0x9f; }
    else if (first >= 0xe1 && first <= 0xef)  length = 3;
    else if (first == 0xf0)                    { length = 4; secondMin = 0x90; }
    else if (first >= 0xf1 && first <= 0xf3)  length = 4;
    else if (first == 0xf4)                    { length = 4; secondMax = 0x8f; }
    else                                       return 0;

    // A sequence cut short by the end of the buffer counts as no character, so toString replaces
    // each of its leftover bytes separately.
    if (numBytes < length)
        return 0;

    const auto second = (juce::uint8) bytes[1];

    // Example: E0 80 80 would be an overlong form; for the first byte E0, secondMin is 0xA0, so
    // the second byte 0x80 is refused here.
    if (second < secondMin || second > secondMax)
        return 0;

    // Bytes after the second only need to be continuation bytes (10xxxxxx); the second byte's
    // narrowed range already rules out the bad forms.
    for (size_t i = 2; i < length; ++i)
        if ((((juce::uint8) bytes[i]) & 0xc0) != 0x80)
            return 0;

    return length;
}

bool isWellFormed (const char* bytes, size_t numBytes) noexcept
{
    for (size_t i = 0; i < numBytes;)
    {
        const auto length = getCharacterLength (bytes + i, numBytes - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

juce::String toString (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    if (isWellFormed (bytes, numBytes))
        return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + numBytes));

    static constexpr char replacementCharacter[] = "\xef\xbf\xbd";
    // The capacity is only a starting size: each replaced byte becomes three bytes, so the stream
    // may still grow.
    juce::MemoryOutputStream text (numBytes + 16);

    for (size_t i = 0; i < numBytes;)
    {
        if (const auto length = getCharacterLength (bytes + i, numBytes - i); length > 0)
        {
            text.write (bytes + i, length);
            i += length;
        }
        else
        {
            text.write (replacementCharacter, sizeof (replacementCharacter) - 1);
            // Skipping a single byte keeps a bad lead byte from swallowing what follows: in C3 41,
            // C3 becomes U+FFFD and 41 is still read as 'A'.
            ++i;
        }
    }

    return text.toUTF8();
}

} // namespace WellFormedUtf8
