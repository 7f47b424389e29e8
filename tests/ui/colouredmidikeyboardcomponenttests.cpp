#include "testimages.h"

#include <ui/colouredmidikeyboardcomponent.h>

#include <gtest/gtest.h>

using namespace uitests;

namespace
{
    /** Two keyboards on one state, laid out as the editor lays out its strip: ours, and the
        framework's own as the reference it must match wherever nothing of ours is set.
    */
    struct KeyboardStrip : testing::Test
    {
        KeyboardStrip()
        {
            for (auto* keyboard : { static_cast<juce::MidiKeyboardComponent*> (&strip), &plain })
            {
                keyboard->setAvailableRange (48, 83);
                keyboard->setBounds (0, 0, 400, 100);
                keyboard->setKeyWidth ((float) keyboard->getWidth() / 21.0f);
            }
        }

        ~KeyboardStrip() override
        {
            // A failed check builds the crash reporter; each test starts without one.
            delete Sentry::getInstance();
        }

        /** The pixels of the key, less its antialiased edges and its neighbours' lines. */
        juce::Rectangle<int> innerColumnsOfKey (int note, int top, int bottom)
        {
            const auto key = strip.getRectangleForKey (note);
            const auto left = (int) std::floor (key.getX()) + 1;
            const auto right = (int) std::floor (key.getRight());
            return { left, top, right - left, bottom - top };
        }

        /** Text pixels: the custom texts are black on the white keys. */
        static bool isDark (juce::Colour c)    { return c.getPerceivedBrightness() < 0.5f; }

        juce::MidiKeyboardState state;
        ColouredMidiKeyboardComponent strip { state, juce::MidiKeyboardComponent::horizontalKeyboard };
        juce::MidiKeyboardComponent plain { state, juce::MidiKeyboardComponent::horizontalKeyboard };
    };
}

TEST_F (KeyboardStrip, WithNothingSetDrawsExactlyLikeTheFrameworksKeyboard)
{
    EXPECT_TRUE (samePixels (renderComponent (strip), renderComponent (plain)));

    state.noteOn (1, 60, 1.0f);
    state.noteOn (1, 61, 1.0f);
    EXPECT_TRUE (samePixels (renderComponent (strip), renderComponent (plain))) << "with keys held";
}

TEST_F (KeyboardStrip, TextsOfBlackKeysAreNeverDrawn)
{
    for (auto note : { 49, 51, 54, 56, 58, 61, 63, 66 })
        strip.setWhiteNoteText (note, "P1");

    EXPECT_TRUE (samePixels (renderComponent (strip), renderComponent (plain)));
}

TEST_F (KeyboardStrip, CustomTextsTakeThePlaceOfNoteNamesAndRunUpTheKey)
{
    strip.setWhiteNoteText (60, "P1");
    strip.setWhiteNoteText (72, "P2");
    strip.setWhiteNoteText (67, "BALL");

    EXPECT_EQ (strip.getWhiteNoteText (48), plain.getWhiteNoteText (48));
    EXPECT_EQ (plain.getWhiteNoteText (48), "C2"); // the name the README gives it on the strip
    EXPECT_EQ (strip.getWhiteNoteText (60), juce::String());
    EXPECT_EQ (strip.getWhiteNoteText (72), juce::String());

    const auto ours = renderComponent (strip);
    const auto reference = renderComponent (plain);
    saveForInspection (ours, "keyboardstrip-texts.png");

    // Key 48 keeps its own note name, and so does nothing to its left.
    const auto key48 = strip.getRectangleForKey (48).getSmallestIntegerContainer();
    EXPECT_TRUE (samePixels (ours, reference, key48));

    for (auto note : { 60, 72, 67 })
    {
        SCOPED_TRACE (note);
        const auto key = strip.getRectangleForKey (note);
        EXPECT_FALSE (samePixels (ours, reference, innerColumnsOfKey (note, 0, 100)));

        // Below the black keys and above the strip's bottom line: written upwards from 5 units
        // above the key's lower edge, within the key.
        const auto text = boundsOfPixels (ours, innerColumnsOfKey (note, 72, 98), isDark);
        ASSERT_FALSE (text.isEmpty());
        EXPECT_GT (text.getHeight(), text.getWidth());
        EXPECT_NEAR (text.getBottom(), 95, 1);
        EXPECT_NEAR ((float) text.getX() + (float) text.getWidth() / 2.0f, key.getCentreX(), key.getWidth() / 4.0f);
    }
}

TEST_F (KeyboardStrip, ATextTooLongForTheKeyEndsInAnEllipsis)
{
    strip.setWhiteNoteText (64, juce::String::repeatedString ("W", 40));

    // One key alone, four times enlarged so that the dots stand apart, in the font that the
    // strip's first note name leaves set.
    juce::Image key (juce::Image::ARGB, 80, 400, true);
    {
        juce::Graphics g (key);
        g.addTransform (juce::AffineTransform::scale (4.0f));
        g.setFont (juce::Font (12.0f).withHorizontalScale (0.8f));
        strip.drawWhiteNote (64, g, { 0.0f, 0.0f, 20.0f, 100.0f }, false, false,
                             juce::Colours::transparentBlack, juce::Colours::black);
    }
    saveForInspection (key, "whitekey-ellipsis-4x.png");

    const auto ink = [] (juce::Colour c) { return c.getAlpha() > 100; };
    const auto text = boundsOfPixels (key, key.getBounds(), ink);
    ASSERT_FALSE (text.isEmpty());
    EXPECT_NEAR (text.getBottom(), 4 * 95, 4);
    EXPECT_LT (text.getY(), 4 * 10) << "the text runs to within a letter of the key's top";

    // From the top: three dots one above the other on the base line, then the first 'W'.
    const auto firstDot = boundsOfPixels (key, { 0, text.getY(), key.getWidth(), 1 }, ink).expanded (1, 0);
    int dots = 0;
    bool inDot = false;

    for (int y = text.getY(); y < text.getBottom(); ++y)
    {
        const auto row = boundsOfPixels (key, { 0, y, key.getWidth(), 1 }, ink);

        if (! row.isEmpty() && ! firstDot.contains (row.withY (firstDot.getY())))
            break;

        dots += (! row.isEmpty() && ! inDot) ? 1 : 0;
        inDot = ! row.isEmpty();
    }

    EXPECT_EQ (dots, 3);
}

TEST_F (KeyboardStrip, OverlayColourTintsTheKeyItsHeldTintAndItsLine)
{
    const struct { int note; juce::Colour colour; bool held; int top, bottom; } cases[] {
        { 62, juce::Colours::crimson.withAlpha (0.25f),     false, 75, 95 },
        { 62, juce::Colours::crimson.withAlpha (0.25f),     true,  75, 95 },
        { 67, juce::Colours::darkblue.withAlpha (0.25f),    false, 75, 95 },
        { 61, juce::Colours::yellowgreen.withAlpha (0.25f), false, 10, 60 },
        { 61, juce::Colours::yellowgreen.withAlpha (0.25f), true,  10, 60 },
    };

    // The line at a key's left edge falls into the first inner column.
    plain.setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colours::red);
    strip.setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colours::red);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.note) + (c.held ? " held" : ""));
        strip.setOverlayColour (c.note, c.colour);

        if (c.held)
            state.noteOn (1, c.note, 1.0f);

        const auto ours = renderComponent (strip);
        const auto reference = renderComponent (plain);
        const auto area = innerColumnsOfKey (c.note, c.top, c.bottom);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ASSERT_TRUE (closeTo (ours.getPixelAt (x, y), reference.getPixelAt (x, y).overlaidWith (c.colour), 2))
                    << x << "," << y << ": " << ours.getPixelAt (x, y).toDisplayString (true)
                    << " over " << reference.getPixelAt (x, y).toDisplayString (true);

        // The other keys are untouched.
        const auto neighbour = innerColumnsOfKey (c.note == 61 ? 60 : 65, 75, 95);
        EXPECT_TRUE (samePixels (ours, reference, neighbour));

        state.allNotesOff (0);
        strip.setOverlayColour (c.note, juce::Colours::transparentBlack);
    }
}

TEST_F (KeyboardStrip, EditorSetUpForALook)
{
    strip.setOverlayColour (60, juce::Colours::crimson.withAlpha (0.25f));
    strip.setOverlayColour (62, juce::Colours::crimson.withAlpha (0.25f));
    strip.setOverlayColour (72, juce::Colours::yellowgreen.withAlpha (0.25f));
    strip.setOverlayColour (74, juce::Colours::yellowgreen.withAlpha (0.25f));
    strip.setOverlayColour (67, juce::Colours::darkblue.withAlpha (0.25f));
    strip.setWhiteNoteText (60, "P1");
    strip.setWhiteNoteText (72, "P2");
    strip.setWhiteNoteText (67, "BALL");
    strip.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour (0xffdf9bec));
    strip.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour (0xff6ab1fc));
    state.noteOn (1, 62, 1.0f);

    const auto image = renderComponent (strip);
    saveForInspection (image, "keyboardstrip.png");
    saveForInspection (strip.createComponentSnapshot (strip.getLocalBounds(), true, 3.0f), "keyboardstrip-3x.png");
    EXPECT_FALSE (samePixels (image, renderComponent (plain)));
}

TEST_F (KeyboardStrip, NotesOutsideTheMidiRangeFailTheCheckAndStoreNothing)
{
    juce::Image canvas (juce::Image::ARGB, 20, 100, true);
    juce::Graphics g (canvas);
    const juce::Rectangle<float> area (0.0f, 0.0f, 20.0f, 100.0f);

    const struct { const char* what; std::function<void()> call; const char* expression; } cases[] {
        { "setOverlayColour 128", [&] { strip.setOverlayColour (128, juce::Colours::red); },       "midiNoteNumber < overlayColours.size()" },
        { "setOverlayColour -1",  [&] { strip.setOverlayColour (-1, juce::Colours::red); },        "midiNoteNumber < overlayColours.size()" },
        { "setWhiteNoteText 128", [&] { strip.setWhiteNoteText (128, "P1"); },                     "midiNoteNumber < whiteNoteTexts.size()" },
        { "setWhiteNoteText -1",  [&] { strip.setWhiteNoteText (-1, "P1"); },                      "midiNoteNumber < whiteNoteTexts.size()" },
        { "getWhiteNoteText 128", [&] { strip.getWhiteNoteText (128); },                           "midiNoteNumber < whiteNoteTexts.size()" },
        { "drawBlackNote -1",     [&] { strip.drawBlackNote (-1, g, area, false, false, {}); },     "midiNoteNumber < overlayColours.size()" },
        // The base class asks for the key's text first, so that check is the one that fails.
        { "drawWhiteNote 128",    [&] { strip.drawWhiteNote (128, g, area, false, false, {}, {}); }, "midiNoteNumber < whiteNoteTexts.size()" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        try
        {
            c.call();
            ADD_FAILURE() << "no failed check";
        }
        catch (const failed_assertion& e)
        {
            const juce::String message (e.what());
            EXPECT_TRUE (message.startsWith ("Failed assertion '" + juce::String (c.expression) + "' in ")) << message;
            EXPECT_TRUE (message.contains ("colouredmidikeyboardcomponent.h:")) << message;
        }
    }

    // The neighbours of the arrays' ends are intact, and the keys look as before.
    EXPECT_EQ (strip.getWhiteNoteText (0), plain.getWhiteNoteText (0));
    EXPECT_EQ (strip.getWhiteNoteText (127), plain.getWhiteNoteText (127));
    EXPECT_TRUE (samePixels (renderComponent (strip), renderComponent (plain)));
}
