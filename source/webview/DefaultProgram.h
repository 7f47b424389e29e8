#pragma once

#include <juce_core/juce_core.h>

namespace webview
{

/** Opens an address or a file in the desktop's default program, with xdg-open.

    The text is xdg-open's one argument, never seen by a shell. xdg-open gets nothing of the
    host's but its environment (see childspawn::startChild), and the reaper waits for it.
    Returns false when it could not be started.
*/
bool openInDefaultProgram (const juce::String& addressOrPath);

} // namespace webview
