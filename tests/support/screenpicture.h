#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testsupport
{
    /** What the X server shows in an area of the screen, the windows of other processes (an
        embedded web view's, a plug-in's) included; an invalid image if the screen cannot be read.
    */
    juce::Image captureScreen (juce::Rectangle<int> screenArea);

    /** What a picture of the game browser's area (at the editor's 5:9 shape, any scale) shows. */
    enum class BrowserArea
    {
        offlineOverlay,  // the overlay: #181918, the red title and figure
        builtInPage,     // the loading or the offline page: #181918 with red text, no title above
        standInGamePage, // the stand-in game page's #202420
        white,           // an empty web view
        somethingElse
    };

    BrowserArea whatBrowserAreaShows (const juce::Image& browserArea);

    const char* describe (BrowserArea);

    /** The share of a picture of the game browser's area that is the overlay's and the pages' red. */
    float redShareOfBrowserArea (const juce::Image& browserArea);

    /** Whether two pictures of one size agree in all but a few pixels, allowing for rounding. */
    bool looksTheSame (const juce::Image& a, const juce::Image& b, float allowedMismatch = 0.002f);

    /** Saves a picture under the working folder's output/ (the build tree), for a reviewer to look at. */
    void savePicture (const juce::Image&, const juce::String& fileName);
}
