/*
 * Checks the sentry value API mostly through its JSON text: scalars, doubles, string escaping,
 * replacement of invalid UTF-8 and container order. It then checks typed accessors on wrong kinds,
 * reference counting through the C calls and the sentry::Value holder, and containers refusing to
 * hold themselves. The two helpers hand each new value to sentry::Value::consume, so tests that
 * use them release nothing themselves.
 */
#include <sentry.h>
#include <sentry/Value.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    std::string toJson (sentry_value_t value)
    {
        return sentry::Value::consume (value).toJson();
    }

    std::string stringToJson (const std::string& text)
    {
        return toJson (sentry_value_new_string (text.c_str()));
    }
}

TEST (ValueJson, ScalarsOfEveryKind)
{
    EXPECT_EQ (toJson (sentry_value_new_null()), "null");
    EXPECT_EQ (toJson (sentry_value_new_bool (1)), "true");
    EXPECT_EQ (toJson (sentry_value_new_bool (0)), "false");
    // Any nonzero argument counts as true, so 42 prints as true.
    EXPECT_EQ (toJson (sentry_value_new_bool (42)), "true");
    EXPECT_EQ (toJson (sentry_value_new_int32 (0)), "0");
    // Written as -2147483647 - 1 because 2147483648 does not fit in int, so the literal
    // -2147483648 would not be an int expression.
    EXPECT_EQ (toJson (sentry_value_new_int32 (-2147483647 - 1)), "-2147483648");
    EXPECT_EQ (toJson (sentry_value_new_int32 (2147483647)), "2147483647");
    EXPECT_EQ (toJson (sentry_value_new_string ("")), "\"\"");
    // A null C string gives a JSON null, not an empty string.
    EXPECT_EQ (toJson (sentry_value_new_string (nullptr)), "null");
}

TEST (ValueJson, DoublesReadBackExactlyAndNonFiniteBecomeNull)
{
    struct Case { double value; const char* json; };

    // Doubles print with the fewest digits that read back exactly, and whole values print without
    // a point. Large or tiny magnitudes use exponent form with at least two exponent digits. NaN
    // and infinities have no JSON form and become null.
    const Case cases[] = {
        { 3.0, "3" },
        { -0.5, "-0.5" },
        { 0.1, "0.1" },
        { 96.0, "96" },
        { 16.0 * 1024 * 1024 * 1024, "17179869184" },   // memory size in bytes
        { 1e21, "1e+21" },
        { 1.5e-7, "1.5e-07" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
    };

    for (auto& c : cases)
        EXPECT_EQ (toJson (sentry_value_new_double (c.value)), c.json) << c.value;
}

TEST (ValueJson, StringEscapes)
{
    struct Case { std::string text; std::string json; };

    const Case cases[] = {
        { "plain", "\"plain\"" },
        { "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "C:\\path\\file", "\"C:\\\\path\\\\file\"" },
        { "a/b", "\"a/b\"" },
        { "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"" },
        { std::string ("\x01\x1f", 2), "\"\\u0001\\u001f\"" },
        { "\x7f", "\"\x7f\"" },
        { "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x8e\xb9", "\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x8e\xb9\"" },
    };

    for (auto& c : cases)
        EXPECT_EQ (stringToJson (c.text), c.json) << c.text;
}

TEST (ValueJson, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case { const char* text; const char* json; };

    // A prefix cut short by a byte that cannot continue it gives one replacement, as for \xe2\x82
    // before x. Where the second byte already rules the lead byte out (overlong, surrogate, above
    // U+10FFFF), every byte is replaced on its own.
    const Case cases[] = {
        { "a\xff" "b", "\"a\\ufffdb\"" },                    // byte that never starts a sequence
        { "\x80", "\"\\ufffd\"" },                           // lone continuation byte
        { "\xc3", "\"\\ufffd\"" },                           // sequence cut off at the end
        { "\xe2\x82" "x", "\"\\ufffdx\"" },                  // sequence cut off by ASCII: one replacement
        { "\xc0\xaf", "\"\\ufffd\\ufffd\"" },                // overlong form of "/"
        { "\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\"" },     // overlong three-byte form
        { "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"" },     // UTF-16 surrogate
        { "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"" }, // past U+10FFFF
        { "\xf0\x9f\x8e", "\"\\ufffd\"" },                   // four-byte sequence missing its last byte
    };

    for (auto& c : cases)
        EXPECT_EQ (stringToJson (c.text), c.json) << c.json;
}

TEST (ValueJson, NestedContainersKeepInsertionOrder)
{
    auto object = sentry_value_new_object();
    auto list = sentry_value_new_list();
    sentry_value_append (list, sentry_value_new_int32 (1));
    sentry_value_append (list, sentry_value_new_string ("two"));
    sentry_value_append (list, sentry_value_new_list());
    sentry_value_append (list, sentry_value_new_object());

    sentry_value_set_by_key (object, "zeta", sentry_value_new_bool (1));
    sentry_value_set_by_key (object, "alpha", list);
    sentry_value_set_by_key (object, "key \"quoted\"\n", sentry_value_new_null());
    // Replacing a key keeps its first position.
    sentry_value_set_by_key (object, "zeta", sentry_value_new_double (2.5));

    // Keys are escaped like string values, and the nested empty list and object print as [] and
    // {}.
    EXPECT_EQ (toJson (object), "{\"zeta\":2.5,\"alpha\":[1,\"two\",[],{}],\"key \\\"quoted\\\"\\n\":null}");
}

TEST (ValueJson, CApiGivesTheSameTextToFree)
{
    auto value = sentry_value_new_object();
    sentry_value_set_by_key (value, "k", sentry_value_new_string ("v\n"));

    // The C call returns a heap string that must go back through sentry_string_free; the object
    // still needs its own decref.
    char* json = sentry_value_to_json (value);
    ASSERT_NE (json, nullptr);
    EXPECT_STREQ (json, "{\"k\":\"v\\n\"}");
    sentry_string_free (json);
    sentry_value_decref (value);
}

TEST (Value, AccessorsAndTypes)
{
    auto object = sentry::Value::consume (sentry_value_new_object());
    sentry_value_set_by_key (object.get(), "n", sentry_value_new_int32 (7));
    sentry_value_set_by_key (object.get(), "d", sentry_value_new_double (0.25));
    sentry_value_set_by_key (object.get(), "s", sentry_value_new_string ("text"));

    EXPECT_EQ (object.getType(), SENTRY_VALUE_TYPE_OBJECT);
    EXPECT_EQ (sentry_value_get_length (object.get()), 3u);
    EXPECT_EQ (sentry_value_as_int32 (sentry_value_get_by_key (object.get(), "n")), 7);
    EXPECT_EQ (sentry_value_as_double (sentry_value_get_by_key (object.get(), "n")), 7.0);
    EXPECT_EQ (sentry_value_as_double (sentry_value_get_by_key (object.get(), "d")), 0.25);
    EXPECT_STREQ (sentry_value_as_string (sentry_value_get_by_key (object.get(), "s")), "text");

    // Wrong kinds and missing keys give neutral answers, never a crash.
    EXPECT_TRUE (sentry_value_is_null (sentry_value_get_by_key (object.get(), "missing")));
    EXPECT_TRUE (sentry_value_is_null (sentry_value_get_by_key (sentry_value_new_null(), "n")));
    EXPECT_TRUE (sentry_value_is_null (sentry_value_get_by_index (object.get(), 0)));
    EXPECT_STREQ (sentry_value_as_string (sentry_value_get_by_key (object.get(), "n")), "");
    EXPECT_TRUE (std::isnan (sentry_value_as_double (sentry_value_get_by_key (object.get(), "s"))));

    // Truthiness: null is false, a nonzero int and a non-empty object are true, and the empty list
    // below is false.
    EXPECT_FALSE (sentry_value_is_true (sentry_value_new_null()));
    EXPECT_TRUE (sentry_value_is_true (sentry_value_get_by_key (object.get(), "n")));
    EXPECT_TRUE (sentry_value_is_true (object.get()));

    auto list = sentry::Value::consume (sentry_value_new_list());
    EXPECT_FALSE (sentry_value_is_true (list.get()));
    // Both calls return 1 for a container of the wrong kind: a key set on a list, and an append to
    // an object.
    EXPECT_EQ (sentry_value_set_by_key (list.get(), "k", sentry_value_new_int32 (1)), 1);
    EXPECT_EQ (sentry_value_append (object.get(), sentry_value_new_int32 (1)), 1);
}

TEST (Value, ReferencesKeepSharedValuesAlive)
{
    auto shared = sentry_value_new_string ("shared");
    auto first = sentry_value_new_list();
    auto second = sentry_value_new_object();

    // The extra reference lets shared go into two containers, each of which takes one of the two
    // references it now has.
    sentry_value_incref (shared);
    sentry_value_append (first, shared);
    sentry_value_set_by_key (second, "k", shared);   // takes the reference added above

    // Releasing the list drops only its own reference, so the string stays alive inside the
    // object.
    sentry_value_decref (first);
    EXPECT_STREQ (sentry_value_as_string (sentry_value_get_by_key (second, "k")), "shared");
    sentry_value_decref (second);

    // The RAII holder: copies add references, moves hand them on.
    auto held = sentry::Value::consume (sentry_value_new_int32 (5));
    auto copy = held;
    auto moved = std::move (held);
    EXPECT_TRUE (held.isNull());
    EXPECT_EQ (sentry_value_as_int32 (copy.get()), 5);
    EXPECT_EQ (sentry_value_as_int32 (moved.get()), 5);
}

TEST (Value, ContainersRefuseToHoldThemselves)
{
    auto outer = sentry_value_new_object();
    auto inner = sentry_value_new_list();
    sentry_value_incref (inner);
    // inner was given a second reference, so the test can still use it after outer takes one; a
    // return of 0 means the key was set.
    ASSERT_EQ (sentry_value_set_by_key (outer, "inner", inner), 0);

    sentry_value_incref (outer);
    // Appending outer to inner would form a cycle through outer's inner key, so it is refused with
    // 1, as is appending inner to itself.
    EXPECT_EQ (sentry_value_append (inner, outer), 1);
    sentry_value_incref (inner);
    EXPECT_EQ (sentry_value_append (inner, inner), 1);

    EXPECT_EQ (sentry::Value::borrow (outer).toJson(), "{\"inner\":[]}");
    sentry_value_decref (inner);
    sentry_value_decref (outer);
}
