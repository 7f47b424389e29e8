#pragma once

/** Text from outside, read as UTF-8 that JUCE can walk safely.

    A juce::String keeps whatever bytes it is made from, and JUCE's ways of stepping through
    it disagree on a broken sequence: operator++ skips as many bytes as the first byte
    announces, getAndAdvance() stops at the first byte that does not continue the sequence,
    and a stray continuation byte or an overlong form can read as an ASCII quote. Over
    well-formed UTF-8 they all agree, and none steps past the end.
*/
namespace WellFormedUtf8
{
    /** The length in bytes of the well-formed character that starts at bytes (1 to 4), or 0
        when none starts there. Reads no more than numBytes bytes.
    */
    size_t getCharacterLength (const char* bytes, size_t numBytes) noexcept;

    /** Whether every byte belongs to a well-formed character (a NUL counts as one). */
    bool isWellFormed (const char* bytes, size_t numBytes) noexcept;

    /** The bytes as text, with each byte that is no part of a well-formed character replaced
        by U+FFFD. Well-formed bytes come out as they are.
    */
    juce::String toString (const void* bytes, size_t numBytes);
}
