#pragma once

#include <juce_core/juce_core.h>

/** The log files that the plug-in's crash reporter writes below HOME: one per start of the
    reporter ("Logs" in JUCE's application-data folder), each beginning with the start's lines.
*/
class PluginLogs
{
public:
    /** Remembers the log files that exist now. */
    PluginLogs();

    /** The log files begun since this object was made. */
    juce::Array<juce::File> getNewFiles() const;

    /** How many lines of the file begin with the text. */
    static int countLines (const juce::File& file, const juce::String& start);

private:
    static juce::Array<juce::File> findFiles();

    const juce::Array<juce::File> filesBefore;
};
