/*
 * Makes, parses, tests and prints 16-byte UUIDs. New ones are random, with the version 4 and
 * variant bits set, and any malformed input parses to the all-zero nil value.
 */
#include <sentry.h>

#include <cstring>
#include <random>
#include <sys/random.h>

namespace
{
    void fillRandom (char* bytes, size_t size)
    {
        size_t filled = 0;

        while (filled < size)
        {
            // getrandom may return fewer bytes than asked for, so the loop resumes from the offset
            // until the buffer is full or a call fails.
            auto result = getrandom (bytes + filled, size - filled, 0);

            if (result <= 0)
                break;

            filled += static_cast<size_t> (result);
        }

        // getrandom only fails on kernels older than 3.17; fall back to the library's device.
        if (filled < size)
        {
            std::random_device device;

            for (; filled < size; ++filled)
                bytes[filled] = static_cast<char> (device());
        }
    }

    int hexDigitValue (char c) noexcept
    {
        if (c >= '0' && c <= '9')  return c - '0';
        if (c >= 'a' && c <= 'f')  return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')  return c - 'A' + 10;
        return -1;
    }

    bool isDashPosition (size_t i) noexcept    { return i == 8 || i == 13 || i == 18 || i == 23; }
}

extern "C"
{

sentry_uuid_t sentry_uuid_nil (void)
{
    return {};
}

sentry_uuid_t sentry_uuid_new_v4 (void)
{
    sentry_uuid_t uuid;
    fillRandom (uuid.bytes, sizeof (uuid.bytes));
    // Keeps the low nibble and sets the high one to 4: a random 0xd3 becomes 0x43.
    uuid.bytes[6] = static_cast<char> ((uuid.bytes[6] & 0x0f) | 0x40);     // version 4
    // Keeps the low six bits and sets the top two to binary 10: 0xd3 becomes 0x93.
    uuid.bytes[8] = static_cast<char> ((uuid.bytes[8] & 0x3f) | 0x80);     // RFC 4122 variant
    return uuid;
}

sentry_uuid_t sentry_uuid_from_string (const char* str)
{
    sentry_uuid_t uuid {};

    // Only the 36-character dashed form is accepted; any other length gives nil.
    if (str == nullptr || std::strlen (str) != 36)
        return uuid;

    size_t byteIndex = 0;

    for (size_t i = 0; i < 36; ++i)
    {
        if (isDashPosition (i))
        {
            if (str[i] != '-')
                return sentry_uuid_nil();

            continue;
        }

        const auto high = hexDigitValue (str[i]);
        // Reads two characters per byte by advancing i past the low digit. The dash positions fall
        // between pairs, so 16 pairs fill all 16 bytes: 'a','b' give 10<<4|11 = 0xab.
        const auto low = hexDigitValue (str[++i]);

        if (high < 0 || low < 0)
            return sentry_uuid_nil();

        uuid.bytes[byteIndex++] = static_cast<char> ((high << 4) | low);
    }

    return uuid;
}

int sentry_uuid_is_nil (const sentry_uuid_t* uuid)
{
    if (uuid == nullptr)
        return 1;

    for (auto byte : uuid->bytes)
        if (byte != 0)
            return 0;

    return 1;
}

void sentry_uuid_as_string (const sentry_uuid_t* uuid, char str[37])
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    const auto source = uuid != nullptr ? *uuid : sentry_uuid_nil();

    size_t out = 0;

    for (size_t i = 0; i < 16; ++i)
    {
        // Dashes before bytes 4, 6, 8 and 10 give 8-4-4-4-12 groups, 36 characters plus the
        // terminator, so str must hold 37.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            str[out++] = '-';

        const auto byte = static_cast<unsigned char> (source.bytes[i]);
        str[out++] = hexDigits[byte >> 4];
        str[out++] = hexDigits[byte & 0x0f];
    }

    str[out] = '\0';
}

} // extern "C"
