/*
 * Reads a sound request from the fragment of an address. fromAddress() takes the text after the
 * first '#', refuses it above maxFragmentBytes and splits it on '&' into name=value pairs.
 * decode() turns each part from '+' and %XX escapes into UTF-8 bytes, then into a juce::String.
 * Only the names playSound and volume are kept, and a later pair replaces an earlier one.
 */
#include "soundrequest.h"

#include <string>
#include <string_view>

namespace
{
    /** juce::URL::removeEscapeChars in one pass: that one shifts the rest of the text at each
        escape.
    */
    juce::String decode (std::string_view text)
    {
        std::string bytes;
        bytes.reserve (text.size());

        for (size_t i = 0; i < text.size(); ++i)
        {
            const auto c = text[i];

            if (c == '+')
            {
                bytes += ' ';
                continue;
            }

            // An escape needs two characters after the '%'; a '%' without two hex digits after it
            // is kept as it stands, so "%zz" stays "%zz".
            if (c == '%' && i + 2 < text.size())
            {
                const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[i + 1]);
                const auto low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[i + 2]);

                if (high >= 0 && low >= 0)
                {
                    // "%41" gives high 4 and low 1, so the byte is 0x41.
                    bytes += (char) ((high << 4) + low);
                    i += 2;
                    continue;
                }
            }

            bytes += c;
        }

        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }
}

std::optional<SoundRequest> SoundRequest::fromAddress (const juce::String& address)
{
    // Byte-wise on the string's own UTF-8: the address may be megabytes long.
    const std::string_view utf8 (address.toRawUTF8());
    const auto hash = utf8.find ('#');
    // With no '#' the text is empty; the loop still reads one empty pair, and the result is a
    // request with both fields empty rather than nothing.
    const auto text = hash == std::string_view::npos ? std::string_view() : utf8.substr (hash + 1);

    if (text.size() > (size_t) maxFragmentBytes)
        return {};

    // juce::URL drops a pair without '=' when an '=' follows anywhere after it.
    const auto lastEquals = text.rfind ('=');
    SoundRequest request;

    // The <= gives an empty text or a trailing '&' one last, empty pair; pairStart ends one past
    // the last '&'.
    for (size_t pairStart = 0; pairStart <= text.size();)
    {
        auto pairEnd = text.find ('&', pairStart);

        if (pairEnd == std::string_view::npos)
            pairEnd = text.size();

        const auto pair = text.substr (pairStart, pairEnd - pairStart);
        const auto equals = pair.find ('=');

        // A pair without '=' counts only when no '=' comes after it: in "playSound&volume=1" the
        // first pair is skipped, while in "volume=1&playSound" playSound is set to an empty
        // string.
        if (equals != std::string_view::npos || lastEquals == std::string_view::npos || lastEquals < pairStart)
        {
            const auto name = decode (pair.substr (0, equals));
            const auto value = equals == std::string_view::npos ? juce::String() : decode (pair.substr (equals + 1));

            if (name.equalsIgnoreCase ("playSound"))
                request.playSound = value;
            else if (name.equalsIgnoreCase ("volume"))
                request.volume = value;
        }

        pairStart = pairEnd + 1;
    }

    return request;
}
