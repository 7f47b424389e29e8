/*
 * Starts the desktop opener on the text, hands the child to the shared reaper and reports only
 * whether the child started.
 */
#include "DefaultProgram.h"

#include "ChildReaper.h"

#include <childspawn/DesktopOpener.h>

namespace webview
{

bool openInDefaultProgram (const juce::String& addressOrPath)
{
    const auto child = childspawn::startDesktopOpener (addressOrPath.toRawUTF8());

    if (child <= 0)
        return false;

    ChildReaper::getInstance().reap (child);
    return true;
}

} // namespace webview
