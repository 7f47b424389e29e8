// Windows shown on a display without a window manager provoke X errors (JUCE sets properties
// that only a window manager defines); Xlib's default handler would end the test program.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
    int logXError (Display* display, XErrorEvent* event)
    {
        // The expected ones: window-manager atoms that do not exist here.
        if (event->error_code == BadAtom)
            return 0;

        char text[256] = {};
        XGetErrorText (display, event->error_code, text, (int) sizeof (text));
        std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
        return 0;
    }

    struct XErrorsLogged : testing::Environment
    {
        void SetUp() override    { XSetErrorHandler (logXError); }
    };

    [[maybe_unused]] testing::Environment* const xErrorsLogged = testing::AddGlobalTestEnvironment (new XErrorsLogged);
}
