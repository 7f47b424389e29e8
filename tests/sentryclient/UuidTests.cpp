/*
 * Checks the sentry UUID functions. Fresh v4 ids have the lower-case 8-4-4-4-12 form and do not
 * repeat over 1000 draws. The nil id prints as all zeros. Parsing round-trips, folds upper case
 * down, and gives the nil id for malformed or null input.
 */
#include <sentry.h>

#include "ValueHelpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using valuehelpers::toText;

TEST (Uuid, RandomIdsAreVersion4InLowerCaseText)
{
    // The third group must start with the version digit 4, and the fourth with 8, 9, a or b, whose
    // top bits are the variant bits 10.
    const std::regex form ("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;

    for (int i = 0; i < 1000; ++i)
    {
        const auto uuid = sentry_uuid_new_v4();
        const auto text = toText (uuid);

        EXPECT_EQ (text.size(), 36u);
        EXPECT_TRUE (std::regex_match (text, form)) << text;
        EXPECT_FALSE (sentry_uuid_is_nil (&uuid));
        seen.insert (text);
    }

    // A set size of 1000 means no id came out twice.
    EXPECT_EQ (seen.size(), 1000u);
}

TEST (Uuid, NilAndParsing)
{
    const auto nil = sentry_uuid_nil();
    EXPECT_TRUE (sentry_uuid_is_nil (&nil));
    EXPECT_EQ (toText (nil), "00000000-0000-0000-0000-000000000000");

    const auto uuid = sentry_uuid_new_v4();
    const auto parsed = sentry_uuid_from_string (toText (uuid).c_str());
    EXPECT_EQ (toText (parsed), toText (uuid));

    const auto upper = sentry_uuid_from_string ("0123ABCD-4567-89AB-CDEF-0123456789AB");
    EXPECT_EQ (toText (upper), "0123abcd-4567-89ab-cdef-0123456789ab");

    // The bad inputs are: empty, no hyphens, 35 characters, 37 characters, a wrong separator, and
    // a non-hex digit.
    for (auto* bad : { "", "0123abcd456789abcdef0123456789ab", "0123abcd-4567-89ab-cdef-0123456789a",
                       "0123abcd-4567-89ab-cdef-0123456789abc", "0123abcd+4567-89ab-cdef-0123456789ab",
                       "0123abcg-4567-89ab-cdef-0123456789ab" })
    {
        const auto result = sentry_uuid_from_string (bad);
        EXPECT_TRUE (sentry_uuid_is_nil (&result)) << bad;
    }

    const auto fromNull = sentry_uuid_from_string (nullptr);
    EXPECT_TRUE (sentry_uuid_is_nil (&fromNull));
}
