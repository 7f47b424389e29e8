// The plug-in's window as a JUCE-based host opens it: its size on a screen with room for it, and
// a picture of the whole window, saved for a person to look at.
#include "hostedformat.h"
#include "jucehost.h"
#include "../support/messagepump.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>

namespace
{
    /** What the screen shows in an area, embedded windows of other processes included. */
    juce::Image captureScreen (juce::Rectangle<int> area)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return {};

        juce::Image picture;

        if (auto* shot = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                    (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
        {
            picture = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    pixels.setPixelColour (x, y, juce::Colour ((juce::uint32) (0xff000000u | (XGetPixel (shot, x, y) & 0xffffffu))));

            XDestroyImage (shot);
        }

        XCloseDisplay (display);
        return picture;
    }

    class PluginWindowTest : public testing::TestWithParam<HostedFormat>
    {
    protected:
        JuceHost host;
    };
}

TEST_P (PluginWindowTest, OpensAtItsFullSizeAndShowsTheWholeEditor)
{
    const auto& format = GetParam();
    auto instance = host.createInstance (format.formatName, format.getPlugin(), 48000.0, 512);
    ASSERT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditor());
    ASSERT_NE (window, nullptr);

    window->setTopLeftPosition (20, 20);
    window->addToDesktop (0);
    window->setVisible (true);

    // The screen is 1200 high: the window has room for its 500 x 1000 and keeps it.
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return window->getWidth() == 500 && window->getHeight() == 1000; },
                                    std::chrono::seconds (20)))
        << window->getWidth() << " x " << window->getHeight();

    // Give the page and the strip time to be drawn before the picture is taken.
    testsupport::pumpMessagesFor (std::chrono::seconds (8));

    const auto picture = captureScreen (window->getScreenBounds());
    ASSERT_TRUE (picture.isValid());

    // Below the page: the strip's white keys on the left, the support button's area on the right.
    EXPECT_GT (picture.getPixelAt (5, 940).getBrightness(), 0.8f);
    EXPECT_NE (picture.getPixelAt (450, 950), picture.getPixelAt (5, 940));

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile ("output");
    output.createDirectory();
    const auto file = output.getChildFile (juce::String ("editor-") + format.formatName + ".png");
    file.deleteFile();

    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, stream));

    window.reset();
}

INSTANTIATE_TEST_SUITE_P (BuiltPlugins, PluginWindowTest, testing::ValuesIn (hostedFormats));
