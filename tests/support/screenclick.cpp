/*
 * Clicks the left mouse button at a screen point through the XTest extension. It opens a display
 * connection for this one click, and the unique_ptr closes it on every return path.
 */
#include "screenclick.h"

// Xlib's macros (None, Bool, Status ...) stay in this file.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace testsupport
{
    bool clickOnScreen (juce::Point<int> position)
    {
        const std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), XCloseDisplay);

        if (display == nullptr)
            return false;

        int eventBase = 0, errorBase = 0, major = 0, minor = 0;

        if (! XTestQueryExtension (display.get(), &eventBase, &errorBase, &major, &minor))
            return false;

        constexpr unsigned int leftButton = 1;
        XTestFakeMotionEvent (display.get(), -1, position.x, position.y, CurrentTime);
        XTestFakeButtonEvent (display.get(), leftButton, True, CurrentTime);
        XTestFakeButtonEvent (display.get(), leftButton, False, CurrentTime);
        // XSync flushes the three fake events and waits until the server has taken them, before
        // the connection is closed.
        XSync (display.get(), False);
        return true;
    }
}
