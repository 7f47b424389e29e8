/*
 * Encodes and decodes Message frames. toFrame() reserves the 4-byte header, appends the fields
 * little-endian, then writes the payload size into the header. fromPayload() reads the same fields
 * in the same order through PayloadReader. It checks the type, flag, line count, each string's
 * length and UTF-8, and that no byte is left over. isValidUtf8 refuses zero bytes, overlong forms,
 * surrogates and code points above 0x10FFFF.
 */
#include "Message.h"

namespace webview
{

namespace
{
    // The lowest byte goes first: the value 0x0102 in 2 bytes appends 0x02, then 0x01.
    void appendUint (std::string& out, std::uint64_t value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            out.push_back (static_cast<char> ((value >> (8 * i)) & 0xff));
    }

    void appendString (std::string& out, const std::string& s)
    {
        appendUint (out, s.size(), 4);
        out += s;
    }

    /** Reads fields from a payload, refusing to step past its end. */
    class PayloadReader
    {
    public:
        PayloadReader (const char* d, std::size_t n) : data (d), size (n) {}

        bool readUint (std::uint64_t& value, int numBytes)
        {
            // size - pos cannot underflow because pos never passes size, while pos + numBytes
            // could overflow.
            if (size - pos < static_cast<std::size_t> (numBytes))
                return false;

            value = 0;

            for (int i = 0; i < numBytes; ++i)
                value |= static_cast<std::uint64_t> (static_cast<unsigned char> (data[pos++])) << (8 * i);

            return true;
        }

        bool readString (std::string& s)
        {
            std::uint64_t length = 0;

            // The length is checked against the bytes left before any copy, so a claimed length
            // past the end fails instead of reading beyond it.
            if (! readUint (length, 4) || size - pos < length)
                return false;

            s.assign (data + pos, static_cast<std::size_t> (length));
            pos += static_cast<std::size_t> (length);
            return Message::isValidUtf8 (s);
        }

        bool atEnd() const noexcept  { return pos == size; }

    private:
        const char* data;
        std::size_t size, pos = 0;
    };
}

//==============================================================================
std::string Message::toFrame() const
{
    // A message with more lines than maxLines is refused here, since fromPayload would refuse it
    // on the other side.
    if (lines.size() > maxLines)
        return {};

    // The header starts as zeros and is overwritten once the payload size is known.
    std::string frame (headerSize, '\0');
    appendUint (frame, static_cast<std::uint8_t> (type), 1);
    appendUint (frame, id, 8);
    appendUint (frame, flag ? 1 : 0, 1);
    appendString (frame, url);
    appendString (frame, text);
    appendUint (frame, lines.size(), 4);

    for (auto& line : lines)
        appendString (frame, line);

    const auto payloadSize = frame.size() - headerSize;

    // Any payload allowed here fits in the 4-byte length.
    if (payloadSize > maxPayloadSize)
        return {};

    for (std::size_t i = 0; i < headerSize; ++i)
        frame[i] = static_cast<char> ((payloadSize >> (8 * i)) & 0xff);

    return frame;
}

std::optional<Message> Message::fromPayload (const char* data, std::size_t size)
{
    if (size > maxPayloadSize)
        return {};

    PayloadReader reader (data, size);
    Message m;
    std::uint64_t type = 0, flag = 0, numLines = 0;

    if (! reader.readUint (type, 1) || ! isKnownType (static_cast<std::uint8_t> (type)))
        return {};

    m.type = static_cast<Type> (type);

    // The flag must be exactly 0 or 1, so each bool has a single encoding.
    if (! reader.readUint (m.id, 8) || ! reader.readUint (flag, 1) || flag > 1)
        return {};

    m.flag = flag != 0;

    if (! reader.readString (m.url) || ! reader.readString (m.text)
         || ! reader.readUint (numLines, 4) || numLines > maxLines)
        return {};

    // numLines is already capped at 256, so a bad count cannot cause a huge allocation.
    m.lines.resize (static_cast<std::size_t> (numLines));

    for (auto& line : m.lines)
        if (! reader.readString (line))
            return {};

    // Bytes left over mean the two sides disagree on the layout, so the payload is refused.
    if (! reader.atEnd())
        return {};

    return m;
}

bool Message::isKnownType (std::uint8_t t) noexcept
{
    // There are two ranges because the helper-to-parent values start at 64: 1 to 7 from the parent
    // and 64 to 70 from the helper.
    return (t >= static_cast<std::uint8_t> (Type::goToUrl) && t <= static_cast<std::uint8_t> (Type::showErrorPage))
        || (t >= static_cast<std::uint8_t> (Type::ready)   && t <= static_cast<std::uint8_t> (Type::closeRequest));
}

bool Message::isValidUtf8 (const std::string& s) noexcept
{
    std::size_t i = 0;

    while (i < s.size())
    {
        const auto c = static_cast<unsigned char> (s[i]);

        if (c == 0)
            return false; // the parent turns strings into juce::String, which ends at a zero

        if (c < 0x80) { ++i; continue; }

        int extra = 0;
        std::uint32_t cp = 0;

        // The lead byte gives the number of continuation bytes and its own payload bits: 0xE2
        // starts a 3-byte sequence with the bits 0x2.
        if      ((c & 0xe0) == 0xc0) { extra = 1; cp = c & 0x1fu; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; cp = c & 0x0fu; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; cp = c & 0x07u; }
        else return false;

        // The sequence needs extra bytes after position i; if no more than extra bytes remain from
        // i, it is cut off.
        if (s.size() - i <= static_cast<std::size_t> (extra))
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto cc = static_cast<unsigned char> (s[i + static_cast<std::size_t> (k)]);

            if ((cc & 0xc0) != 0x80)
                return false;

            cp = (cp << 6) | (cc & 0x3fu);
        }

        // The smallest code point each length may carry, so overlong forms fail: C0 80 decodes to
        // 0, which is below 0x80.
        static constexpr std::uint32_t minimumForLength[] = { 0, 0x80, 0x800, 0x10000 };

        if (cp < minimumForLength[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;

        i += static_cast<std::size_t> (extra) + 1;
    }

    return true;
}

} // namespace webview
