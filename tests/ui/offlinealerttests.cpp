/*
 * Checks the offline alert overlay in three ways: the embedded gzip-compressed SVG is decoded and
 * its layers inspected, the component is rendered into images whose pixels are counted and
 * compared, and mouse events are fed through a real desktop peer to count onClick calls. The
 * helpers turn the embedded bytes or inline SVG text into drawables, read a path's fill, and build
 * press and release sequences with rising timestamps. The fixture owns a window holding the
 * overlay, so events reach it the way the system would send them. The last test fixes which
 * descendant findDescendantWithID returns when ids repeat, nest or differ only in case.
 */
#include "testimages.h"

#include <ui/offlinealert.h>

#include <OfflineAlertSvg.h>
#include <sentry_juce/sentry_juce.h>

#include <gtest/gtest.h>

using namespace uitests;

namespace
{
    // Expected ARGB fills of the backdrop, the dim copy and the red copy; the tests compare layer
    // fills and rendered pixels against these exactly.
    const juce::Colour background (0xff181918);
    const juce::Colour dimCopy (0xff202020);
    const juce::Colour red (0xffef0032);

    // Reads the embedded array in place, without copying it, and decompresses it as a stream so
    // JUCE can detect the format; the decompressor is told not to delete its source, which lives
    // on this stack frame.
    std::unique_ptr<juce::Drawable> parseEmbeddedPicture()
    {
        juce::MemoryInputStream compressed (offlineAlertSvg, (size_t) offlineAlertSvgSize, false);
        juce::GZIPDecompressorInputStream svg (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
        return juce::Drawable::createFromImageDataStream (svg);
    }

    // Returns null both for malformed XML and for XML that JUCE cannot turn into a drawable, so
    // callers need only one null check.
    std::unique_ptr<juce::Drawable> parseSvg (const char* text)
    {
        const auto xml = juce::XmlDocument::parse (text);
        return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    }

    // Gives the default transparent colour for null or for anything that is not a DrawablePath, so
    // a wrong kind of match never equals an opaque expected fill.
    juce::Colour fillOf (juce::Component* component)
    {
        auto* path = dynamic_cast<juce::DrawablePath*> (component);
        return path != nullptr ? path->getFill().colour : juce::Colour();
    }

    /** Presses and releases a mouse button through the window's peer, as the system would. */
    void click (juce::ComponentPeer& peer, juce::Point<float> press, juce::Point<float> release,
                juce::ModifierKeys button, std::function<void()> betweenPressAndRelease = {})
    {
        // Shared across calls, so each event is 50 ms after the previous one even from click to
        // click; two clicks in a row are therefore close together in time.
        static juce::int64 time = juce::Time::currentTimeMillis();
        const auto send = [&peer] (juce::Point<float> position, juce::ModifierKeys modifiers)
        {
            peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                                   juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, time += 50);
        };

        // The pointer first moves to the press point with no buttons down, and only then is the
        // button pressed there.
        send (press, {});
        send (press, button);

        // Lets a test look at state after the press alone, for example that onClick has not fired
        // yet.
        if (betweenPressAndRelease)
            betweenPressAndRelease();

        // JUCE delivers the mouse-up to the component that received the press, wherever the
        // release happens; the drag-off cases rely on this.
        send (release, {});
    }

    /** The overlay where the editor puts it: over the browser's area of a window. */
    struct OverlayInAWindow : testing::Test
    {
        // The overlay covers the top 900 of the window's 1000 units, leaving a 100-unit strip
        // below it for presses that begin beside it. The window is put on the desktop last, and
        // peer() dereferences getPeer() without a null check, so this has to happen before any
        // test uses it.
        OverlayInAWindow()
        {
            window.setBounds (0, 0, 500, 1000);
            window.addChildComponent (alert);
            alert.setBounds (0, 0, 500, 900);
            alert.setVisible (true);
            window.addToDesktop (0);
            window.setVisible (true);
        }

        ~OverlayInAWindow() override
        {
            window.removeFromDesktop();
        }

        juce::ComponentPeer& peer()    { return *window.getPeer(); }

        // Incremented by the overlay's onClick; the tests read it to count releases.
        int clicks = 0;
        OfflineAlert alert { [this] { ++clicks; } };
        juce::Component window;
    };
}

// The backdrop fills the whole 500 by 900 frame, and the Off and On layers share one path, so the
// red copy exactly covers the dim one.
TEST (OfflineAlertPicture, IsAGzipSvgWithTheRedCopyExactlyOverTheDimOne)
{
    const auto picture = parseEmbeddedPicture();
    ASSERT_NE (picture, nullptr);
    EXPECT_EQ (picture->getDrawableBounds(), juce::Rectangle<float> (0.0f, 0.0f, 500.0f, 900.0f));

    // The layers must be backdrop, Off, On in that order, because On, the last child, paints over
    // Off.
    auto* layers = findDescendantWithID (*picture, "OfflineAlert");
    ASSERT_NE (layers, nullptr);
    ASSERT_EQ (layers->getNumChildComponents(), 3);

    auto* backdrop = dynamic_cast<juce::DrawablePath*> (layers->getChildComponent (0));
    auto* off = dynamic_cast<juce::DrawablePath*> (layers->getChildComponent (1));
    auto* on = dynamic_cast<juce::DrawablePath*> (layers->getChildComponent (2));
    ASSERT_TRUE (backdrop != nullptr && off != nullptr && on != nullptr);

    EXPECT_EQ (backdrop->getFill().colour, background);
    EXPECT_EQ (backdrop->getPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 500.0f, 900.0f));
    EXPECT_EQ (off->getName(), "Off");
    EXPECT_EQ (off->getFill().colour, dimCopy);
    EXPECT_EQ (on->getName(), "On");
    EXPECT_EQ (on->getFill().colour, red);
    // The id lookup must return this same third child, not another element with the id.
    EXPECT_EQ (findDescendantWithID (*picture, "On"), on);

    EXPECT_TRUE (on->getPath() == off->getPath());
    // The path must fill with the even-odd rule; under non-zero winding, inner contours that run
    // the same direction as their outer ones would be filled in.
    EXPECT_FALSE (on->getPath().isUsingNonZeroWinding());

    // Title to the last line of text.
    const auto artwork = on->getPath().getBounds();
    // The vertical extent is pinned to within 0.01; horizontally the artwork only has to stay
    // between 35 and 454 of the 500 width.
    EXPECT_NEAR (artwork.getY(), 42.4f, 0.01f);
    EXPECT_NEAR (artwork.getBottom(), 843.0f, 0.01f);
    EXPECT_GE (artwork.getX(), 35.0f);
    EXPECT_LE (artwork.getRight(), 454.0f);
}

TEST (OfflineAlert, AtItsOwnSizeThePictureFillsItInRedWithAHaloOnTheDarkBackground)
{
    // A new alert is 500 by 900, hidden, and has no children, so the rendered picture comes from
    // its own painting.
    OfflineAlert alert ([] {});
    ASSERT_EQ (alert.getBounds(), juce::Rectangle<int> (0, 0, 500, 900));
    EXPECT_FALSE (alert.isVisible());
    EXPECT_EQ (alert.getNumChildComponents(), 0);

    const auto image = renderComponent (alert);
    saveForInspection (image, "offlinealert-500x900.png");
    const auto all = image.getBounds();

    // JUCE's rasteriser leaves the last column of the picture a hair short of opaque.
    EXPECT_EQ (countPixels (image, all, [] (juce::Colour c) { return c.getAlpha() < 250; }), 0);
    // No pixel equals the dim fill, so the red copy hides it everywhere, including at the edges.
    EXPECT_EQ (countPixels (image, all, [] (juce::Colour c) { return c == dimCopy; }), 0);

    // The tolerance of 2 per channel lets the corners in the last column, which are not quite
    // opaque, still match the backdrop.
    for (auto corner : { juce::Point<int> (0, 0), { 499, 0 }, { 0, 899 }, { 499, 899 } })
        EXPECT_TRUE (closeTo (image.getPixelAt (corner.x, corner.y), background, 2)) << corner.toString();

    // The shoulders are solid red; a little below them the halo shows on the background.
    EXPECT_EQ (image.getPixelAt (250, 570), red);
    // This pixel is 20 rows below solid red. It must carry over 16 more red than the backdrop and
    // no extra green, which marks a red glow rather than plain background.
    const auto halo = image.getPixelAt (250, 590);
    EXPECT_GT (halo.getRed(), background.getRed() + 16) << halo.toDisplayString (true);
    EXPECT_LE (halo.getGreen(), background.getGreen());

    // Any red-tinted pixel that is neither pure red nor the backdrop counts as halo; more than
    // 10000 of them means the glow covers a broad area.
    const auto reddish = [] (juce::Colour c) { return c != red && c != background && c.getRed() > c.getGreen() + 8; };
    EXPECT_GT (countPixels (image, all, reddish), 10000);

    // Nothing is parsed again: hiding and showing gives the same picture.
    alert.setVisible (true);
    // samePixels compares every pixel with the first render, so any change after toggling
    // visibility fails the test.
    alert.setVisible (false);
    alert.setVisible (true);
    EXPECT_TRUE (samePixels (renderComponent (alert), image));
}

TEST (OfflineAlert, AtAnotherAspectRatioThePictureKeepsItsProportionsAndIsCentred)
{
    OfflineAlert alert ([] {});
    // The 500 by 900 picture scales to fit: min(500/500, 450/900) = 0.5 gives 250 by 450, centred
    // at (500 - 250) / 2 = 125. That leaves columns 0 to 124 and 375 to 499 fully transparent and
    // columns 125 to 374 fully opaque.
    alert.setSize (500, 450);

    const auto image = renderComponent (alert);
    saveForInspection (image, "offlinealert-500x450.png");

    const auto transparent = [] (juce::Colour c) { return c.getAlpha() == 0; };
    const auto opaque = [] (juce::Colour c) { return c.getAlpha() == 255; };

    EXPECT_EQ (countPixels (image, { 0, 0, 125, 450 }, transparent), 125 * 450);
    EXPECT_EQ (countPixels (image, { 375, 0, 125, 450 }, transparent), 125 * 450);
    EXPECT_EQ (countPixels (image, { 125, 0, 250, 450 }, opaque), 250 * 450);
    // The first and last pixels inside the picture are exactly the backdrop colour, with no
    // blended edge.
    EXPECT_EQ (image.getPixelAt (125, 0), background);
    EXPECT_EQ (image.getPixelAt (374, 449), background);
}

TEST_F (OverlayInAWindow, EveryReleaseOfAPressThatBeganOnItCallsOnClick)
{
    ASSERT_NE (window.getPeer(), nullptr);
    EXPECT_EQ (alert.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // The check run between press and release proves the call waits for the release.
    click (peer(), { 100, 100 }, { 100, 100 }, juce::ModifierKeys::leftButtonModifier,
           [this] { EXPECT_EQ (clicks, 0) << "called on the press"; });
    EXPECT_EQ (clicks, 1);

    // The right button counts too.
    click (peer(), { 300, 800 }, { 300, 800 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (clicks, 2);

    // Two quick clicks make a double click; each release still counts.
    click (peer(), { 200, 200 }, { 200, 200 }, juce::ModifierKeys::leftButtonModifier);
    click (peer(), { 200, 200 }, { 200, 200 }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (clicks, 4);

    // Released over the window below the overlay, and then beyond the window.
    click (peer(), { 250, 450 }, { 250, 950 }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (clicks, 5);
    // (900, 1010) lies outside the 500 by 1000 window altogether, and the release still counts.
    click (peer(), { 250, 450 }, { 900, 1010 }, juce::ModifierKeys::middleButtonModifier);
    EXPECT_EQ (clicks, 6);

    // A press that began beside it does not reach it.
    click (peer(), { 250, 950 }, { 250, 450 }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (clicks, 6);
}

TEST (OfflineAlert, AReleaseWithoutACallableFailsTheCheck)
{
    // An empty std::function; mouseUp must hit the overlay's onClick check, which this test
    // expects to throw failed_assertion naming the condition and the source file.
    OfflineAlert alert ({});
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Built by hand with the alert as both event and originating component, one click and no drag,
    // so mouseUp can be called directly without a peer.
    const juce::MouseEvent release (source, { 10.0f, 10.0f }, {}, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                    juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                    &alert, &alert, now, { 10.0f, 10.0f }, now, 1, false);

    try
    {
        alert.mouseUp (release);
        // Reached only if mouseUp returned normally.
        ADD_FAILURE() << "no failed check";
    }
    catch (const failed_assertion& e)
    {
        const juce::String message (e.what());
        EXPECT_TRUE (message.startsWith ("Failed assertion 'onClick' in ")) << message;
        EXPECT_TRUE (message.contains ("offlinealert.cpp:")) << message;
    }

    delete Sentry::getInstance();
}

TEST (FindDescendantWithID, FindsTheFirstMatchingDescendantInDocumentOrder)
{
    // Each case parses a small SVG and looks up an id. A match is identified by its fill, and a
    // transparent expected colour means null. The cases require the first match in document order,
    // a group's children before later siblings, case-sensitive comparison, no match for the longer
    // id On2, and the root never being compared.
    const struct { const char* what; const char* svg; const char* id; juce::Colour expected; } cases[] {
        { "two siblings", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">
              <path id="On" d="M0 0H1V1Z" fill="#ff0000"/><path id="On" d="M0 0H2V2Z" fill="#0000ff"/></svg>)",
          "On", juce::Colour (0xffff0000) },
        { "a child before a later sibling", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">
              <g id="Group"><path d="M0 0H1V1Z" fill="#00ff00"/><path id="On" d="M0 0H1V1Z" fill="#ff0000"/></g>
              <path id="On" d="M0 0H2V2Z" fill="#0000ff"/></svg>)",
          "On", juce::Colour (0xffff0000) },
        { "the root is not compared", R"(<svg xmlns="http://www.w3.org/2000/svg" id="On" viewBox="0 0 10 10">
              <path id="Off" d="M0 0H1V1Z" fill="#ff0000"/></svg>)",
          "On", juce::Colour() },
        { "case counts", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">
              <path id="On" d="M0 0H1V1Z" fill="#ff0000"/></svg>)",
          "on", juce::Colour() },
        { "no match", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><g id="On2"/></svg>)",
          "On", juce::Colour() },
    };

    for (const auto& c : cases)
    {
        // Labels any failure with the case name.
        SCOPED_TRACE (c.what);
        const auto picture = parseSvg (c.svg);
        ASSERT_NE (picture, nullptr);

        auto* found = findDescendantWithID (*picture, c.id);

        if (c.expected.isTransparent())
            EXPECT_EQ (found, nullptr);
        else
            EXPECT_EQ (fillOf (found), c.expected);
    }

    // The parser names the root after its id too, so the case above does test the root.
    EXPECT_EQ (parseSvg (cases[2].svg)->getName(), "On");
}
