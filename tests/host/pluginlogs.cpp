/*
 * Finds the log files begun during a test by listing the Quorzel*.log files in the Logs folder
 * when the object is built. getNewFiles then compares a fresh listing with that one, and
 * countLines counts lines by their prefix.
 */
#include "pluginlogs.h"

PluginLogs::PluginLogs()
    : filesBefore (findFiles())
{
}

juce::Array<juce::File> PluginLogs::getNewFiles() const
{
    juce::Array<juce::File> files;

    for (const auto& file : findFiles())
        if (! filesBefore.contains (file))
            files.add (file);

    return files;
}

int PluginLogs::countLines (const juce::File& file, const juce::String& start)
{
    juce::StringArray lines;
    file.readLines (lines);

    int count = 0;

    for (const auto& line : lines)
        count += line.startsWith (start) ? 1 : 0;

    return count;
}

juce::Array<juce::File> PluginLogs::findFiles()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("Logs")
               .findChildFiles (juce::File::findFiles, false, "Quorzel*.log");
}
