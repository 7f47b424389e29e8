#pragma once

/** The parts of the crash-report scope that describe the machine and the operating system.
    Each function returns a new object value, which the caller hands on or releases.
*/
namespace MachineDescription
{
    /** The "os" context: "name" (the first word), "version" (the other words, when there
        are any) and "raw_description" (the whole name, as JUCE reports it).
    */
    sentry_value_t createOsContext (const juce::String& operatingSystemName);

    /** The "device" context: computer name, model, manufacturer, the main display's size
        and density (left out when there is no display), and the memory size in bytes.
    */
    sentry_value_t createDeviceContext();

    /** What juce::SystemStats knows about the machine, one key per fact. */
    sentry_value_t createSystemInfo();
}
