#pragma once

/** The check a reply from outside passes before juce::JSON::parse, which recurses once per
    level of nesting: some ten thousand '[' would overflow the stack of the thread parsing it.
*/
namespace BoundedJson
{
    /** The longest text, in characters, that is parsed. */
    constexpr int maxLength = 64 * 1024;

    /** The deepest nesting of arrays and objects that is parsed. */
    constexpr int maxDepth = 64;

    /** Whether the text is short enough, well-formed UTF-8, and nests shallowly enough to be
        parsed safely. Brackets inside strings do not count; JUCE's parser takes strings in
        double or single quotes, with backslash escapes.
    */
    bool isSafeToParse (const juce::String& text);
}
