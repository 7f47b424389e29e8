#include "scopeinspection.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

using namespace scopeInspection;

TEST (MachineDescription, OsContextSplitsTheNameIntoNameAndVersion)
{
    const struct { const char* reported; const char* json; } cases[] {
        { "Windows 10",    R"({"name":"Windows","version":"10","raw_description":"Windows 10"})" },
        { "Windows 8.1",   R"({"name":"Windows","version":"8.1","raw_description":"Windows 8.1"})" },
        { "Windows Vista", R"({"name":"Windows","version":"Vista","raw_description":"Windows Vista"})" },
        { "Unknown OS",    R"({"name":"Unknown","version":"OS","raw_description":"Unknown OS"})" },
        // One word: no version key at all.
        { "Linux",         R"({"name":"Linux","raw_description":"Linux"})" },
        { "Some OS 2 SP1", R"({"name":"Some","version":"OS 2 SP1","raw_description":"Some OS 2 SP1"})" },
        { "",              R"({"raw_description":""})" },
        { "Mac OSX 10.15", R"({"name":"macOS","version":"10.15","raw_description":"Mac OSX 10.15"})" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (toJson (MachineDescription::createOsContext (c.reported)), c.json) << c.reported;
}

TEST (MachineDescription, DeviceContextDescribesThisMachineAndItsMainDisplay)
{
    const auto device = sentry::Value::consume (MachineDescription::createDeviceContext());
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr) << "runs on a display";

    EXPECT_EQ (keysOf (device.get()),
               juce::StringArray ({ "name", "model", "manufacturer", "screen_resolution", "screen_dpi", "memory_size" }));

    EXPECT_EQ (textOf (lookUp (device.get(), { "name" })), juce::SystemStats::getComputerName());
    EXPECT_EQ (textOf (lookUp (device.get(), { "model" })), juce::SystemStats::getDeviceDescription());
    EXPECT_EQ (sentry_value_get_type (lookUp (device.get(), { "manufacturer" })), SENTRY_VALUE_TYPE_STRING);

    const auto area = display->totalArea;
    EXPECT_EQ (textOf (lookUp (device.get(), { "screen_resolution" })),
               juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()));

    const auto dpi = lookUp (device.get(), { "screen_dpi" });
    EXPECT_EQ (sentry_value_get_type (dpi), SENTRY_VALUE_TYPE_DOUBLE);
    EXPECT_EQ (sentry_value_as_double (dpi), display->dpi);

    // Megabytes in bytes, past what an int holds on any machine with 2 GB or more.
    const auto memory = lookUp (device.get(), { "memory_size" });
    EXPECT_EQ (sentry_value_get_type (memory), SENTRY_VALUE_TYPE_DOUBLE);
    EXPECT_EQ (sentry_value_as_double (memory), juce::SystemStats::getMemorySizeInMegabytes() * 1048576.0);
}

TEST (MachineDescription, SystemInfoReadsTheUsersLocaleAndLeavesTheProcesssAlone)
{
    // The host runs in its own locale (C, as every program starts), while the environment names
    // the user's. The host's locale belongs to the host and its threads.
    const auto environmentBefore = juce::SystemStats::getEnvironmentVariable ("LC_ALL", {});
    setenv ("LC_ALL", "C.UTF-8", 1);
    std::setlocale (LC_ALL, "C");

    const auto info = sentry::Value::consume (MachineDescription::createSystemInfo());
    EXPECT_STREQ (std::setlocale (LC_ALL, nullptr), "C");

    // The values are the ones JUCE reads, which switches the process's locale to do so.
    const auto language = juce::SystemStats::getUserLanguage();
    const auto region = juce::SystemStats::getUserRegion();
    const auto displayLanguage = juce::SystemStats::getDisplayLanguage();
    std::setlocale (LC_ALL, "C");

    EXPECT_EQ (textOf (lookUp (info.get(), { "User Language" })), language);
    EXPECT_EQ (textOf (lookUp (info.get(), { "User Region" })), region);
    EXPECT_EQ (textOf (lookUp (info.get(), { "Display Language" })), displayLanguage);

    if (environmentBefore.isEmpty())
        unsetenv ("LC_ALL");
    else
        setenv ("LC_ALL", environmentBefore.toRawUTF8(), 1);
}

// Run without a display (a host started from a console): the screen is left out, nothing fails.
TEST (MachineDescriptionWithoutDisplay, DeviceContextLeavesOutTheScreen)
{
    ASSERT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "runs without a display";

    const auto device = sentry::Value::consume (MachineDescription::createDeviceContext());
    EXPECT_EQ (keysOf (device.get()), juce::StringArray ({ "name", "model", "manufacturer", "memory_size" }));
}
