// Entry point of the host tests: a bare main() that hosts plug-ins, so it prepares Xlib itself.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    // Xlib's default handler ends the process on the first error, and a plug-in's window code may
    // provoke one on a display without a window manager; the tests must see such errors, not die.
    int logXError (Display* display, XErrorEvent* event)
    {
        char text[256] = {};
        XGetErrorText (display, event->error_code, text, (int) sizeof (text));
        std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Plug-ins talk to the display from more than one thread.
    XInitThreads();
    XSetErrorHandler (logXError);

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
