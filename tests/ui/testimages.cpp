/*
 * Pixel-level helpers for the UI tests. A component is snapshotted into an image, an image can be
 * written as a PNG for a person to view, and images or rectangles are compared, counted or bounded
 * pixel by pixel with a caller's predicate. Every loop walks the given area row by row through
 * getPixelAt.
 */
#include "testimages.h"

#include <cstdlib>

namespace uitests
{

juce::Image renderComponent (juce::Component& component)
{
    // Snapshots the whole local area, children included, at scale 1.0, so image pixels map one to
    // one onto component units.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

void saveForInspection (const juce::Image& image, const juce::String& fileName)
{
    const juce::File folder (QUORZEL_UI_TEST_OUTPUT_DIR);
    folder.createDirectory();

    const auto file = folder.getChildFile (fileName);
    // JUCE's FileOutputStream keeps an existing file and appends to it, so the old file is removed
    // first.
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Images of different sizes never match, even when the area lies inside both.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    return samePixels (a, b, a.getBounds());
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                 const std::function<bool (juce::Colour)>& predicate)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;

    return count;
}

juce::Rectangle<int> boundsOfPixels (const juce::Image& image, juce::Rectangle<int> area,
                                     const std::function<bool (juce::Colour)>& predicate)
{
    // Stays empty when nothing matches; the first hit becomes a 1 by 1 rectangle and later hits
    // are unioned into it.
    juce::Rectangle<int> bounds;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}

bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Works on signed ints so the difference can go negative before abs; a tolerance of 0 demands
    // equal channels.
    const auto near = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };

    return near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
        && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha());
}

} // namespace uitests
