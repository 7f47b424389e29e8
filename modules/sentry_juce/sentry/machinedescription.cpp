#if JUCE_LINUX || JUCE_BSD
 #include <langinfo.h>
 #include <locale.h>
#endif

namespace MachineDescription
{

static void setValue (sentry_value_t object, const char* key, sentry_value_t value)
{
    sentry_value_set_by_key (object, key, value);
}

#if JUCE_LINUX || JUCE_BSD
/*  JUCE reads the user's language and region by switching the whole process to the environment's
    locale with setlocale, and leaves it switched: the host's locale changes under the host's
    running threads, and setlocale frees the locale names that those threads may be holding (a
    DAW that sets the numeric locale around writing its state then reads freed memory). A locale
    object of our own gives the same values and leaves the process's locale alone.
*/
static juce::String getEnvironmentLocaleValue (nl_item item)
{
    const auto locale = newlocale (LC_ALL_MASK, "", (locale_t) nullptr);

    // An environment that names a locale which is not installed: JUCE's setlocale fails as well
    // and then reads the process's current locale.
    if (locale == (locale_t) nullptr)
        return juce::String::fromUTF8 (nl_langinfo (item));

    const auto value = juce::String::fromUTF8 (nl_langinfo_l (item, locale));
    freelocale (locale);
    return value;
}

static juce::String getUserLanguage()   { return getEnvironmentLocaleValue (_NL_IDENTIFICATION_LANGUAGE); }
static juce::String getUserRegion()     { return getEnvironmentLocaleValue (_NL_IDENTIFICATION_TERRITORY); }

/** The language, then "-" and the region when there is one, as juce::SystemStats puts them. */
static juce::String getDisplayLanguage()
{
    auto result = getUserLanguage();
    const auto region = getUserRegion();

    if (region.isNotEmpty())
        result << "-" << region;

    return result;
}
#else
static juce::String getUserLanguage()      { return juce::SystemStats::getUserLanguage(); }
static juce::String getUserRegion()        { return juce::SystemStats::getUserRegion(); }
static juce::String getDisplayLanguage()   { return juce::SystemStats::getDisplayLanguage(); }
#endif

sentry_value_t createOsContext (const juce::String& operatingSystemName)
{
    auto os = sentry_value_new_object();
    const juce::String macPrefix ("Mac OSX ");

    if (operatingSystemName.startsWith (macPrefix))
    {
        setValue (os, "name", toSentryValue (juce::String ("macOS")));
        setValue (os, "version", toSentryValue (operatingSystemName.replace (macPrefix, {}, true)));
    }
    else
    {
        const auto words = juce::StringArray::fromTokens (operatingSystemName, false);

        if (words.size() > 0)
            setValue (os, "name", toSentryValue (words[0]));

        if (words.size() > 1)
            setValue (os, "version", toSentryValue (words.joinIntoString (" ", 1)));
    }

    setValue (os, "raw_description", toSentryValue (operatingSystemName));
    return os;
}

sentry_value_t createDeviceContext()
{
    using Stats = juce::SystemStats;
    auto device = sentry_value_new_object();

    setValue (device, "name", toSentryValue (Stats::getComputerName()));
    setValue (device, "model", toSentryValue (Stats::getDeviceDescription()));
    setValue (device, "manufacturer", toSentryValue (Stats::getDeviceManufacturer()));

    // A host started without a display (a render server, a console) has no main display.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const auto area = display->totalArea;
        setValue (device, "screen_resolution", toSentryValue (juce::String (area.getWidth()) + "x"
                                                                  + juce::String (area.getHeight())));
        setValue (device, "screen_dpi", toSentryValue (display->dpi));
    }

    setValue (device, "memory_size", toSentryValue ((double) Stats::getMemorySizeInMegabytes() * 1024.0 * 1024.0));
    return device;
}

sentry_value_t createSystemInfo()
{
    using Stats = juce::SystemStats;
    auto info = sentry_value_new_object();

    const auto set = [info] (const char* key, const auto& value) { setValue (info, key, toSentryValue (value)); };

    set ("Operating System is 64 bit", Stats::isOperatingSystem64Bit());
    set ("Logon Name", Stats::getLogonName());
    set ("Full User Name", Stats::getFullUserName());
    set ("Computer Name", Stats::getComputerName());
    set ("User Language", getUserLanguage());
    set ("User Region", getUserRegion());
    set ("Display Language", getDisplayLanguage());
    set ("Device Description", Stats::getDeviceDescription());
    set ("Device Manufacturer", Stats::getDeviceManufacturer());

    // The report lists the identifiers JUCE has always given, unreliable as they may be.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    set ("Device Identifiers", Stats::getDeviceIdentifiers());
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    set ("Num CPUs", Stats::getNumCpus());
    set ("Num Physical CPUs", Stats::getNumPhysicalCpus());
    set ("CPU Speed in MHz", Stats::getCpuSpeedInMegahertz());
    set ("CPU Vendor", Stats::getCpuVendor());
    set ("CPU Model", Stats::getCpuModel());

    const std::pair<const char*, bool (*)()> cpuFeatures[] {
        { "CPU has MMX",             Stats::hasMMX },
        { "CPU has 3DNow",           Stats::has3DNow },
        { "CPU has FMA3",            Stats::hasFMA3 },
        { "CPU has FMA4",            Stats::hasFMA4 },
        { "CPU has SSE",             Stats::hasSSE },
        { "CPU has SSE2",            Stats::hasSSE2 },
        { "CPU has SSE3",            Stats::hasSSE3 },
        { "CPU has SSSE3",           Stats::hasSSSE3 },
        { "CPU has SSE41",           Stats::hasSSE41 },
        { "CPU has SSE42",           Stats::hasSSE42 },
        { "CPU has AVX",             Stats::hasAVX },
        { "CPU has AVX2",            Stats::hasAVX2 },
        { "CPU has AVX512F",         Stats::hasAVX512F },
        { "CPU has AVX512BW",        Stats::hasAVX512BW },
        { "CPU has AVX512CD",        Stats::hasAVX512CD },
        { "CPU has AVX512DQ",        Stats::hasAVX512DQ },
        { "CPU has AVX512ER",        Stats::hasAVX512ER },
        { "CPU has AVX512IFMA",      Stats::hasAVX512IFMA },
        { "CPU has AVX512PF",        Stats::hasAVX512PF },
        { "CPU has AVX512VBMI",      Stats::hasAVX512VBMI },
        { "CPU has AVX512VL",        Stats::hasAVX512VL },
        { "CPU has AVX512VPOPCNTDQ", Stats::hasAVX512VPOPCNTDQ },
        { "CPU has Neon",            Stats::hasNeon },
    };

    for (const auto& [key, hasFeature] : cpuFeatures)
        set (key, hasFeature());

    set ("Memory Size in Megabytes", Stats::getMemorySizeInMegabytes());
    set ("Page Size", Stats::getPageSize());
    set ("Running In App Extension Sandbox", Stats::isRunningInAppExtensionSandbox());
    return info;
}

} // namespace MachineDescription
