/*
 * Reads what the X server shows and sorts it into what the game browser's area displays.
 * captureScreen copies a root-window area into an opaque RGB image. whatBrowserAreaShows,
 * redShareOfBrowserArea and looksTheSame then measure that image with per-pixel colour tests.
 * shareIn maps boxes given in a 500 x 900 layout onto the picture's real size, so pictures at any
 * scale are judged alike. savePicture writes a picture as a PNG under output/ for inspection.
 */
#include "screenpicture.h"

// Xlib's macros (None, Bool, Status ...) stay in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>

namespace testsupport
{
    juce::Image captureScreen (juce::Rectangle<int> area)
    {
        // A connection of our own: what the server shows, whoever drew it.
        const std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), XCloseDisplay);

        // An empty area returns an invalid image without reading the server.
        if (display == nullptr || area.isEmpty())
            return {};

        // XDestroyImage is a macro, so it is wrapped.
        const auto destroyImage = [] (XImage* image) { XDestroyImage (image); };
        const std::unique_ptr<XImage, decltype (destroyImage)> shot (
            XGetImage (display.get(), DefaultRootWindow (display.get()), area.getX(), area.getY(),
                       (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap),
            destroyImage);

        // A failed read also gives an invalid image. The classifiers below turn that into
        // somethingElse or a share of 0.
        if (shot == nullptr)
            return {};

        // The test displays are 24-bit TrueColor: 0xRRGGBB.
        juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

        // XGetPixel reads each pixel through the image's own layout. Only the low 24 bits are
        // kept, and alpha is forced opaque.
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint32) (0xff000000u | (XGetPixel (shot.get(), x, y) & 0xffffffu))));

        return picture;
    }

    namespace
    {
        // Every channel must lie within tolerance. With 3, 0x1a1b1a passes against 0x181918
        // (differences 2, 2, 2), but 0x1c1918 fails on red (difference 4).
        bool near (juce::Colour c, juce::uint32 rgb, int tolerance)
        {
            const auto other = juce::Colour (0xff000000u | rgb);
            return std::abs (c.getRed() - other.getRed()) <= tolerance
                && std::abs (c.getGreen() - other.getGreen()) <= tolerance
                && std::abs (c.getBlue() - other.getBlue()) <= tolerance;
        }

        // The loose thresholds let antialiased or scaled red still count: red 200, green 40, blue
        // 60 passes, while green 100 does not.
        bool isRed (juce::Colour c)      { return c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() < 110; }
        bool isWhite (juce::Colour c)    { return c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() > 240; }

        /** The share of the pixels in a box of the 500 x 900 layout that pass a test. */
        template <typename Test>
        float shareIn (const juce::Image& picture, juce::Rectangle<float> layoutBox, Test test)
        {
            // The scale comes from the width alone, on the assumption that the picture keeps the
            // 5:9 shape. A 250-wide picture gives 0.5, so a 20 x 20 corner box becomes 10 x 10
            // pixels.
            const auto scale = (float) picture.getWidth() / 500.0f;
            // Clipping to the picture keeps the loops inside the bitmap when its height is not
            // exactly 9/5 of its width.
            const auto box = (layoutBox * scale).toNearestInt().getIntersection (picture.getBounds());
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
            int passed = 0;

            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                    if (test (pixels.getPixelColour (x, y)))
                        ++passed;

            // A box that scales to nothing or lies wholly outside the picture yields 0 instead of
            // dividing by zero.
            return box.isEmpty() ? 0.0f : (float) passed / (float) (box.getWidth() * box.getHeight());
        }
    }

    BrowserArea whatBrowserAreaShows (const juce::Image& picture)
    {
        if (! picture.isValid())
            return BrowserArea::somethingElse;

        const juce::Rectangle<float> whole { 0.0f, 0.0f, 500.0f, 900.0f };
        const auto pageDark = [] (juce::Colour c) { return near (c, 0x181918, 3); };

        if (shareIn (picture, whole, isWhite) > 0.5f)
            return BrowserArea::white;

        if (shareIn (picture, whole, [] (juce::Colour c) { return near (c, 0x202420, 3); }) > 0.5f)
            return BrowserArea::standInGamePage;

        // Both the overlay and the built-in pages are red on #181918 and dark in the corners.
        const auto darkCorners = shareIn (picture, { 0.0f, 0.0f, 20.0f, 20.0f }, pageDark) > 0.9f
                              && shareIn (picture, { 480.0f, 880.0f, 20.0f, 20.0f }, pageDark) > 0.9f;

        // Both 20-unit corner boxes must be over 90% page colour. Otherwise the picture is neither
        // the overlay nor a built-in page.
        if (! darkCorners)
            return BrowserArea::somethingElse;

        // Only the overlay has the title at the top and the large figure in the middle.
        const auto title = shareIn (picture, { 35.6f, 42.4f, 393.6f, 28.8f }, isRed);
        const auto figure = shareIn (picture, { 120.0f, 144.0f, 261.0f, 442.0f }, isRed);

        // A title share above 10% with a figure share above 20% means the overlay. Under 1% title
        // and under 20% figure means a built-in page, since its red text may still fall into the
        // figure box. Mixed values, such as a 5% title, end as somethingElse.
        if (title > 0.1f && figure > 0.2f)
            return BrowserArea::offlineOverlay;

        if (title < 0.01f && figure < 0.2f)
            return BrowserArea::builtInPage;

        return BrowserArea::somethingElse;
    }

    float redShareOfBrowserArea (const juce::Image& picture)
    {
        // The share is taken over the whole layout, so it lies between 0 and 1.
        return picture.isValid() ? shareIn (picture, { 0.0f, 0.0f, 500.0f, 900.0f }, isRed) : 0.0f;
    }

    const char* describe (BrowserArea what)
    {
        switch (what)
        {
            case BrowserArea::offlineOverlay:   return "the offline overlay";
            case BrowserArea::builtInPage:      return "a built-in page (loading or offline)";
            case BrowserArea::standInGamePage:  return "the stand-in game page";
            case BrowserArea::white:            return "a white view";
            case BrowserArea::somethingElse:
            default:                            return "something else";
        }
    }

    bool looksTheSame (const juce::Image& a, const juce::Image& b, float allowedMismatch)
    {
        if (! a.isValid() || a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);
        int mismatched = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (! near (pixelsA.getPixelColour (x, y), pixelsB.getPixelColour (x, y).getARGB() & 0xffffffu, 3))
                    ++mismatched;

        // The default of 0.002 allows up to 900 differing pixels in a 500 x 900 picture.
        return (float) mismatched <= allowedMismatch * (float) (a.getWidth() * a.getHeight());
    }

    void savePicture (const juce::Image& picture, const juce::String& fileName)
    {
        const auto output = juce::File::getCurrentWorkingDirectory().getChildFile ("output");
        output.createDirectory();
        const auto file = output.getChildFile (fileName);
        // The old file is deleted first, because a JUCE FileOutputStream writes at the end of an
        // existing file instead of replacing it.
        file.deleteFile();

        juce::FileOutputStream stream (file);

        // If the file cannot be opened, the picture is not saved and no error is reported.
        if (stream.openedOk())
            juce::PNGImageFormat().writeImageToStream (picture, stream);
    }
}
