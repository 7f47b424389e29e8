#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testsupport
{
    /** Moves the X server's pointer to a point of the screen and clicks its left button there,
        as a user's mouse does (XTest): the click goes to whichever window of whichever process
        is under the pointer. Returns false when the server cannot be reached or has no XTest.
    */
    bool clickOnScreen (juce::Point<int> screenPosition);
}
