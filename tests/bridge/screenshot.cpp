#include "screenshot.h"

// Xlib's macros (None, Bool, Status ...) stay in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>

namespace bridgetests
{

juce::Image takeScreenshot (const juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return {};

    // A connection of our own: the window ids are the server's, not JUCE's.
    const std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), XCloseDisplay);

    if (display == nullptr)
        return {};

    const auto area = peer->getComponent().getLocalArea (&component, component.getLocalBounds());
    const auto window = (Window) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle());

    // XDestroyImage is a macro, so it is wrapped.
    const auto destroyImage = [] (XImage* image) { XDestroyImage (image); };
    const std::unique_ptr<XImage, decltype (destroyImage)> image (
        XGetImage (display.get(), window, area.getX(), area.getY(),
                   (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap),
        destroyImage);

    if (image == nullptr)
        return {};

    // The test display is 24-bit TrueColor: 0xRRGGBB.
    juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (image.get(), x, y);
            pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((pixel & image->red_mask) >> 16),
                                                       (juce::uint8) ((pixel & image->green_mask) >> 8),
                                                       (juce::uint8) (pixel & image->blue_mask)));
        }
    }

    return result;
}

} // namespace bridgetests
