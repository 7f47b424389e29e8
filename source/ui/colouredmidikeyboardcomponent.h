#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <sentry_juce/sentry_juce.h>

#include <array>

// The note checks compare the int note in the arrays' unsigned size type on purpose, so that
// negative notes fail them as well.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wsign-compare")

/** The on-screen keyboard under the game: a juce::MidiKeyboardComponent that paints a colour of
    its own over chosen keys and can label white keys with a text written up the key.
*/
class ColouredMidiKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    ColouredMidiKeyboardComponent (juce::MidiKeyboardState& keyboardState, Orientation orientationToUse)
        : juce::MidiKeyboardComponent (keyboardState, orientationToUse)
    {
    }

    /** Sets the colour painted over the key; takes effect at the key's next repaint. */
    void setOverlayColour (int midiNoteNumber, juce::Colour colour)
    {
        SENTRY_ASSERT (midiNoteNumber < overlayColours.size());
        overlayColours[(size_t) midiNoteNumber] = colour;
    }

    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override
    {
        juce::MidiKeyboardComponent::drawWhiteNote (midiNoteNumber, g, area, isDown, isOver, lineColour, textColour);

        SENTRY_ASSERT (midiNoteNumber < overlayColours.size());

        g.setColour (overlayColours[(size_t) midiNoteNumber]);
        g.fillRect (area);

        // The label takes the font of the last note name the base class drew in this pass.
        g.setColour (juce::Colours::black);
        area.removeFromBottom (5.0f);

        const auto upTheKey = juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                               area.getCentreX(), area.getCentreY());
        g.addTransform (upTheKey);
        g.drawText (whiteNoteTexts[(size_t) midiNoteNumber],
                    area.withSizeKeepingCentre (area.getHeight(), area.getWidth()),
                    juce::Justification::centredLeft, true);
        g.addTransform (upTheKey.inverted());
    }

    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override
    {
        juce::MidiKeyboardComponent::drawBlackNote (midiNoteNumber, g, area, isDown, isOver, noteFillColour);

        SENTRY_ASSERT (midiNoteNumber < overlayColours.size());

        g.setColour (overlayColours[(size_t) midiNoteNumber]);
        g.fillRect (area);
    }

    /** Sets the text written up a white key in place of its note name; takes effect at the
        key's next repaint. Texts of black keys are never drawn.
    */
    void setWhiteNoteText (int midiNoteNumber, const juce::String& text)
    {
        SENTRY_ASSERT (midiNoteNumber < whiteNoteTexts.size());
        whiteNoteTexts[(size_t) midiNoteNumber] = text;
    }

    juce::String getWhiteNoteText (int midiNoteNumber) override
    {
        SENTRY_ASSERT (midiNoteNumber < whiteNoteTexts.size());

        // A key with a text of its own gets no note name: drawWhiteNote writes the text instead.
        if (whiteNoteTexts[(size_t) midiNoteNumber].isEmpty())
            return juce::MidiKeyboardComponent::getWhiteNoteText (midiNoteNumber);

        return {};
    }

private:
    std::array<juce::Colour, 128> overlayColours;
    std::array<juce::String, 128> whiteNoteTexts;
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
