#include <sentry.h>
#include <sentry/Scope.h>
#include <sentry/Value.h>

#include "ValueHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace valuehelpers;

namespace
{
    sentry_value_t makeObject (std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        auto object = sentry_value_new_object();

        for (auto& entry : entries)
            sentry_value_set_by_key (object, entry.first, sentry_value_new_string (entry.second));

        return object;
    }

    /** Every test starts and ends with a stopped client and an empty global scope. */
    class ScopeTest : public ::testing::Test
    {
    protected:
        void SetUp() override      { sentry_shutdown(); }
        void TearDown() override   { sentry_shutdown(); }

        static void startClient()
        {
            auto* options = sentry_options_new();
            sentry_options_set_dsn (options, "https://key@example.com/26");
            sentry_options_set_release (options, "1.2.103");
            sentry_options_set_environment (options, "Test Host");
            sentry_options_set_dist (options, "VST3");
            ASSERT_EQ (sentry_init (options), 0);
        }

        static sentry::Value applyScope (sentry::Value event, int parts = sentry::Scope::all)
        {
            auto value = event.get();
            sentry::Scope::withScope ([&value, parts] (const sentry::Scope& scope) { scope.applyToEvent (value, parts); });
            return event;
        }

        static void fillScope()
        {
            sentry_set_user (makeObject ({ { "username", "Ada Lovelace" } }));
            sentry_set_tag ("Plugin Host", "Test Host");
            sentry_set_tag ("Wrapper Type", "VST3");
            sentry_set_extra ("JUCE Version", sentry_value_new_string ("JUCE v7.0.5"));
            sentry_set_extra ("count", sentry_value_new_int32 (3));
            sentry_set_context ("os", makeObject ({ { "name", "Linux" }, { "raw_description", "Linux" } }));
            sentry_set_transaction ("CRASH!");
            sentry_add_breadcrumb (sentry_value_new_breadcrumb ("default", "first"));
            sentry_add_breadcrumb (sentry_value_new_breadcrumb ("default", "second"));
        }
    };
}

TEST_F (ScopeTest, EverythingReachesTheEvent)
{
    startClient();
    fillScope();

    auto event = applyScope (sentry::Value::consume (sentry_value_new_event()));
    auto e = event.get();

    EXPECT_EQ (stringAt (e, "platform"), "native");
    EXPECT_EQ (stringAt (at (e, "sdk"), "name"), "sentry-native");
    EXPECT_EQ (stringAt (at (e, "sdk"), "version"), "0.1.4");
    EXPECT_EQ (stringAt (e, "release"), "1.2.103");
    EXPECT_EQ (stringAt (e, "environment"), "Test Host");
    EXPECT_EQ (stringAt (e, "dist"), "VST3");
    EXPECT_EQ (stringAt (e, "level"), "error");
    EXPECT_EQ (stringAt (e, "transaction"), "CRASH!");
    EXPECT_EQ (stringAt (at (e, "user"), "username"), "Ada Lovelace");
    EXPECT_EQ (stringAt (at (e, "tags"), "Plugin Host"), "Test Host");
    EXPECT_EQ (stringAt (at (e, "tags"), "Wrapper Type"), "VST3");
    EXPECT_EQ (stringAt (at (e, "extra"), "JUCE Version"), "JUCE v7.0.5");
    EXPECT_EQ (sentry_value_as_int32 (at (at (e, "extra"), "count")), 3);
    EXPECT_EQ (stringAt (at (at (e, "contexts"), "os"), "name"), "Linux");

    auto crumbs = at (e, "breadcrumbs");
    ASSERT_EQ (sentry_value_get_length (crumbs), 2u);
    EXPECT_EQ (stringAt (sentry_value_get_by_index (crumbs, 0), "message"), "first");
    EXPECT_EQ (stringAt (sentry_value_get_by_index (crumbs, 1), "message"), "second");

    // The loaded modules, this program among them.
    const auto executable = executablePath();
    ASSERT_FALSE (executable.empty());

    auto images = at (at (e, "debug_meta"), "images");
    bool foundExecutable = false;

    for (size_t i = 0; i < sentry_value_get_length (images); ++i)
    {
        auto image = sentry_value_get_by_index (images, i);
        EXPECT_EQ (stringAt (image, "type"), "elf");
        EXPECT_EQ (stringAt (image, "image_addr").rfind ("0x", 0), 0u);
        EXPECT_GT (sentry_value_as_double (at (image, "image_size")), 0.0);

        if (stringAt (image, "code_file") == executable)
        {
            foundExecutable = true;
            EXPECT_GE (stringAt (image, "code_id").size(), 32u);
            EXPECT_EQ (stringAt (image, "debug_id").size(), 36u);
        }
    }

    EXPECT_TRUE (foundExecutable);
}

TEST_F (ScopeTest, TheEventsOwnValuesWin)
{
    startClient();
    fillScope();
    sentry_set_tag ("shared", "from scope");

    auto event = sentry::Value::consume (sentry_value_new_message_event (SENTRY_LEVEL_FATAL, nullptr, "text"));
    auto e = event.get();
    sentry_value_set_by_key (e, "transaction", sentry_value_new_string ("own transaction"));
    sentry_value_set_by_key (e, "release", sentry_value_new_string ("9.9"));
    sentry_value_set_by_key (e, "user", makeObject ({ { "id", "42" } }));
    sentry_value_set_by_key (e, "tags", makeObject ({ { "shared", "from event" } }));
    sentry_value_set_by_key (e, "breadcrumbs", sentry_value_new_list());

    applyScope (event);

    EXPECT_EQ (stringAt (e, "level"), "fatal");
    EXPECT_EQ (stringAt (e, "transaction"), "own transaction");
    EXPECT_EQ (stringAt (e, "release"), "9.9");
    EXPECT_EQ (stringAt (at (e, "user"), "id"), "42");
    EXPECT_TRUE (sentry_value_is_null (at (at (e, "user"), "username")));
    EXPECT_EQ (stringAt (at (e, "tags"), "shared"), "from event");
    EXPECT_EQ (stringAt (at (e, "tags"), "Plugin Host"), "Test Host");   // merged in key by key
    EXPECT_EQ (sentry_value_get_length (at (e, "breadcrumbs")), 0u);
}

TEST_F (ScopeTest, TheEventGetsACopyOfTheScope)
{
    fillScope();

    auto first = applyScope (sentry::Value::consume (sentry_value_new_event()));
    sentry_value_set_by_key (at (first.get(), "tags"), "Plugin Host", sentry_value_new_string ("changed in event"));
    sentry_value_set_by_key (at (at (first.get(), "contexts"), "os"), "name", sentry_value_new_string ("changed"));
    sentry_set_tag ("Wrapper Type", "VST");

    EXPECT_EQ (stringAt (at (first.get(), "tags"), "Wrapper Type"), "VST3");

    auto second = applyScope (sentry::Value::consume (sentry_value_new_event()));
    EXPECT_EQ (stringAt (at (second.get(), "tags"), "Plugin Host"), "Test Host");
    EXPECT_EQ (stringAt (at (second.get(), "tags"), "Wrapper Type"), "VST");
    EXPECT_EQ (stringAt (at (at (second.get(), "contexts"), "os"), "name"), "Linux");
}

TEST_F (ScopeTest, PartsCanBeLeftOutAndUnsetValuesAreAbsent)
{
    sentry_add_breadcrumb (sentry_value_new_breadcrumb (nullptr, "crumb"));

    auto event = applyScope (sentry::Value::consume (sentry_value_new_event()), 0);
    auto e = event.get();

    EXPECT_TRUE (sentry_value_is_null (at (e, "breadcrumbs")));
    EXPECT_TRUE (sentry_value_is_null (at (e, "debug_meta")));
    // Not initialised, nothing set: no release, user, transaction or empty objects.
    for (auto* key : { "release", "environment", "dist", "user", "transaction", "tags", "extra", "contexts" })
        EXPECT_TRUE (sentry_value_is_null (at (e, key))) << key;

    EXPECT_EQ (stringAt (e, "platform"), "native");
}

TEST_F (ScopeTest, UserCanBeRemovedAndShutdownClearsTheScope)
{
    fillScope();
    sentry_remove_user();

    auto event = applyScope (sentry::Value::consume (sentry_value_new_event()));
    EXPECT_TRUE (sentry_value_is_null (at (event.get(), "user")));
    EXPECT_EQ (stringAt (event.get(), "transaction"), "CRASH!");

    sentry_shutdown();
    auto afterShutdown = applyScope (sentry::Value::consume (sentry_value_new_event()));
    EXPECT_TRUE (sentry_value_is_null (at (afterShutdown.get(), "transaction")));
    EXPECT_TRUE (sentry_value_is_null (at (afterShutdown.get(), "tags")));
    EXPECT_TRUE (sentry_value_is_null (at (afterShutdown.get(), "breadcrumbs")));
}

TEST_F (ScopeTest, KeepsOnlyTheLatestBreadcrumbs)
{
    const auto total = sentry::Scope::maxBreadcrumbs + 20;

    for (size_t i = 0; i < total; ++i)
        sentry_add_breadcrumb (sentry_value_new_breadcrumb (nullptr, std::to_string (i).c_str()));

    auto event = applyScope (sentry::Value::consume (sentry_value_new_event()), sentry::Scope::breadcrumbs);
    auto crumbs = at (event.get(), "breadcrumbs");

    ASSERT_EQ (sentry_value_get_length (crumbs), sentry::Scope::maxBreadcrumbs);
    EXPECT_EQ (stringAt (sentry_value_get_by_index (crumbs, 0), "message"), "20");
    EXPECT_EQ (stringAt (sentry_value_get_by_index (crumbs, sentry::Scope::maxBreadcrumbs - 1), "message"),
               std::to_string (total - 1));
}

TEST_F (ScopeTest, NullKeysAndValuesAreIgnored)
{
    sentry_set_tag (nullptr, "value");
    sentry_set_tag ("key", nullptr);
    sentry_set_extra (nullptr, sentry_value_new_string ("dropped"));
    sentry_set_context (nullptr, sentry_value_new_object());
    sentry_set_transaction (nullptr);
    sentry_add_breadcrumb (sentry_value_new_null());

    auto event = applyScope (sentry::Value::consume (sentry_value_new_event()));
    for (auto* key : { "tags", "extra", "contexts", "transaction", "breadcrumbs" })
        EXPECT_TRUE (sentry_value_is_null (at (event.get(), key))) << key;
}
