/*
 * Fields are kept as two parallel lists in the order they were added. getBody walks them once,
 * writing each name and each non-empty value through writeEscaped. writeEscaped looks at each
 * UTF-8 byte a single time and appends it either as it is or as a three-byte escape.
 */
#include "urlencodedform.h"

UrlEncodedForm& UrlEncodedForm::withField (const juce::String& name, const juce::String& value)
{
    names.add (name);
    values.add (value);
    return *this;
}

juce::MemoryBlock UrlEncodedForm::getBody() const
{
    juce::MemoryBlock body;
    juce::MemoryOutputStream out (body, false);

    for (int i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            out.writeByte ('&');

        writeEscaped (out, names[i]);

        // An empty value drops the '=' as well, so the field ("a", "") comes out as "a" alone.
        if (values[i].isNotEmpty())
        {
            out.writeByte ('=');
            writeEscaped (out, values[i]);
        }
    }

    out.flush();
    return body;
}

bool UrlEncodedForm::isWrittenAsItIs (juce::uint8 byte) noexcept
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
        || byte == '_' || byte == '-' || byte == '.' || byte == '~' || byte == '(' || byte == ')';
}

void UrlEncodedForm::writeEscaped (juce::MemoryOutputStream& out, const juce::String& text)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";

    // The bytes that JUCE's escaping reads: as many as the text's characters take in UTF-8.
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();

    // Three output bytes per input byte covers the worst case, where every byte is escaped, so the
    // loop never regrows the block.
    out.preallocate (out.getPosition() + numBytes * 3);

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto byte = (juce::uint8) bytes[i];

        if (isWrittenAsItIs (byte))
        {
            out.writeByte ((char) byte);
        }
        else
        {
            // The high four bits give the first digit and the low four the second: the byte 0x20
            // gives hexDigits[2] and hexDigits[0], so "%20".
            const char escaped[] = { '%', hexDigits[byte >> 4], hexDigits[byte & 15] };
            out.write (escaped, sizeof (escaped));
        }
    }
}
