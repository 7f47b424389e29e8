#include "JsonWriter.h"
#include "ValueData.h"

#include <charconv>
#include <cmath>

namespace sentry
{

namespace
{
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx.
    bool isContinuation (unsigned char byte) noexcept    { return (byte & 0xc0) == 0x80; }

    /** Length of the valid UTF-8 sequence at the start of text, or 0 when it is
        invalid; then skip tells how many bytes make up the broken sequence. */
    size_t validSequenceLength (std::string_view text, size_t& skip) noexcept
    {
        auto byteAt = [&text] (size_t i) { return static_cast<unsigned char> (text[i]); };
        const auto lead = byteAt (0);

        size_t length = 0;
        // The allowed range of the second byte narrows for some lead bytes; the special cases
        // below shut out overlong forms, surrogates and code points above U+10FFFF.
        unsigned char secondMin = 0x80, secondMax = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       length = 2;
        else if (lead == 0xe0)                  { length = 3; secondMin = 0xa0; }
        else if (lead == 0xed)                  { length = 3; secondMax = 0x9f; }   // no surrogates
        else if (lead >= 0xe1 && lead <= 0xef)  length = 3;
        else if (lead == 0xf0)                  { length = 4; secondMin = 0x90; }   // no overlong forms
        else if (lead >= 0xf1 && lead <= 0xf3)  length = 4;
        else if (lead == 0xf4)                  { length = 4; secondMax = 0x8f; }   // nothing past U+10FFFF

        // skip counts the bytes already judged, so decoding resumes at the byte that broke the
        // sequence, and each broken sequence is replaced only once.
        skip = 1;

        // Invalid leads (0x80 to 0xc1, and 0xf5 and above) and a bad or missing second byte each
        // skip just the lead byte.
        if (length == 0 || text.size() < 2 || byteAt (1) < secondMin || byteAt (1) > secondMax)
            return 0;

        // Example: "\xe2\x82" at the end of the text passes the second-byte test, then i=2 lies
        // past the end, so skip is 2 and both bytes become one U+FFFD.
        for (size_t i = 2; i < length; ++i)
        {
            skip = i;

            if (i >= text.size() || ! isContinuation (byteAt (i)))
                return 0;
        }

        return length;
    }
}

std::string JsonWriter::write (sentry_value_t value)
{
    JsonWriter writer;
    writer.writeValue (value);
    // The buffer is moved out, so the text is not copied.
    return std::move (writer.out);
}

void JsonWriter::writeValue (sentry_value_t value)
{
    auto* data = ValueData::of (value);

    // A value without data is written as null.
    if (data == nullptr)
    {
        out += "null";
        return;
    }

    auto& content = data->content;

    if (auto* flag = std::get_if<bool> (&content))
    {
        out += *flag ? "true" : "false";
    }
    else if (auto* integer = std::get_if<int32_t> (&content))
    {
        out += std::to_string (*integer);
    }
    else if (auto* number = std::get_if<double> (&content))
    {
        writeDouble (*number);
    }
    else if (auto* text = std::get_if<std::string> (&content))
    {
        writeString (*text);
    }
    else if (auto* list = std::get_if<ValueData::List> (&content))
    {
        out += '[';

        for (size_t i = 0; i < list->size(); ++i)
        {
            if (i > 0)
                out += ',';

            writeValue ((*list)[i]);
        }

        out += ']';
    }
    else if (auto* object = std::get_if<ValueData::Object> (&content))
    {
        out += '{';

        for (size_t i = 0; i < object->size(); ++i)
        {
            if (i > 0)
                out += ',';

            // Keys are escaped the same way as string values.
            writeString ((*object)[i].first);
            out += ':';
            writeValue ((*object)[i].second);
        }

        out += '}';
    }
}

void JsonWriter::writeDouble (double number)
{
    // JSON has no NaN or infinity.
    if (! std::isfinite (number))
    {
        out += "null";
        return;
    }

    // Shortest text that reads back as the same number: 3.0 gives "3", 0.1 gives "0.1".
    char buffer[32];
    // The shortest text of any double is well under 32 characters.
    auto result = std::to_chars (buffer, buffer + sizeof (buffer), number);
    out.append (buffer, result.ptr);
}

void JsonWriter::writeString (std::string_view text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";

    out += '"';

    for (size_t i = 0; i < text.size();)
    {
        const auto byte = static_cast<unsigned char> (text[i]);

        // Bytes of 0x80 and above start a multi-byte sequence that is checked as a unit; lower
        // bytes are ASCII.
        if (byte >= 0x80)
        {
            size_t skip = 1;

            if (auto length = validSequenceLength (text.substr (i), skip))
            {
                out.append (text.substr (i, length));
                i += length;
            }
            else
            {
                // Written as an escape, so the replacement needs no raw multi-byte output.
                out += "\\ufffd";
                i += skip;
            }

            continue;
        }

        switch (byte)
        {
            case '"':   out += "\\\""; break;
            case '\\':  out += "\\\\"; break;
            case '\b':  out += "\\b"; break;
            case '\f':  out += "\\f"; break;
            case '\n':  out += "\\n"; break;
            case '\r':  out += "\\r"; break;
            case '\t':  out += "\\t"; break;
            default:
                if (byte < 0x20)
                {
                    out += "\\u00";
                    out += hexDigits[byte >> 4];
                    out += hexDigits[byte & 0x0f];
                }
                else
                {
                    // Printable ASCII and DEL pass through unescaped.
                    out += static_cast<char> (byte);
                }
                break;
        }

        ++i;
    }

    out += '"';
}

} // namespace sentry
