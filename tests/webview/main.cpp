// Test entry point: a bare host program with JUCE's message manager and GUI, as a
// plug-in host would have them.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdio>

namespace
{
    // Without a window manager some requests fail; Xlib's default handler would end
    // the program.
    int reportXError (Display*, XErrorEvent* event)
    {
        std::fprintf (stderr, "X error %d (request %d)\n", event->error_code, event->request_code);
        return 0;
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    XInitThreads();
    XSetErrorHandler (reportXError);

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
