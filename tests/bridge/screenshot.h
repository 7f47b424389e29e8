#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bridgetests
{

/** What the X server shows under a component on the desktop, child windows of other
    processes (the web view's) included; an invalid image if it cannot be read.
*/
juce::Image takeScreenshot (const juce::Component&);

} // namespace bridgetests
