/*
 * Compares MorvaneLookAndFeel with JUCE's dark LookAndFeel_V4 scheme: the colours they share, and
 * the outline a text editor shows. TextEditorWindow puts an editor into a real desktop window so
 * that it can take keyboard focus. It then renders the editor and reads its left-edge pixel, which
 * is where any outline is drawn.
 */
#include "testimages.h"

#include <ui/morvanelookandfeel.h>

#include <gtest/gtest.h>

using namespace uitests;

namespace
{
    /** A text editor in a window of its own, drawn with the given look-and-feel. */
    struct TextEditorWindow
    {
        explicit TextEditorWindow (juce::LookAndFeel& lookAndFeel)
        {
            window.setLookAndFeel (&lookAndFeel);
            window.setBounds (20, 20, 200, 60);
            window.addAndMakeVisible (editor);
            editor.setBounds (10, 10, 180, 30);
        }

        ~TextEditorWindow()
        {
            // The look-and-feel belongs to the caller. Clearing it, and leaving the desktop, means
            // the window keeps no reference to it once it is gone.
            window.removeFromDesktop();
            window.setLookAndFeel (nullptr);
        }

        /** Shows the window and gives the editor the keyboard focus. */
        bool focus()
        {
            // The window must be on the desktop and visible before the editor can really receive
            // keyboard focus.
            window.addToDesktop (0);
            window.setVisible (true);

            editor.grabKeyboardFocus();
            // Passing false asks about the editor itself, not about a child of it.
            return editor.hasKeyboardFocus (false);
        }

        /** The colour of the editor's outermost pixels, halfway down its left edge. */
        juce::Colour edge()
        {
            // Column 0 is where the outline is drawn. The middle row keeps clear of the rounded
            // corners.
            return renderComponent (editor).getPixelAt (0, editor.getHeight() / 2);
        }

        juce::Component window;
        juce::TextEditor editor;
    };
}

TEST (MorvaneLookAndFeel, IsTheDarkV4SchemeWithAnInvisibleFocusOutline)
{
    MorvaneLookAndFeel morvane;
    juce::LookAndFeel_V4 dark;

    EXPECT_EQ (morvane.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colours::transparentBlack);
    // The plain scheme's focus outline is visible, so the first check shows a real difference
    // between the two.
    EXPECT_NE (dark.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colours::transparentBlack);

    for (int id : { (int) juce::TextEditor::outlineColourId, (int) juce::TextEditor::backgroundColourId,
                    (int) juce::ResizableWindow::backgroundColourId, (int) juce::TextButton::buttonColourId })
        EXPECT_EQ (morvane.findColour (id), dark.findColour (id)) << juce::String::toHexString (id);
}

TEST (MorvaneLookAndFeel, FocusedTextEditorHasNoOutlineAndUnfocusedOneTheSchemesOutline)
{
    MorvaneLookAndFeel morvane;
    juce::LookAndFeel_V4 dark;
    const auto background = dark.findColour (juce::TextEditor::backgroundColourId);
    const auto outline = dark.findColour (juce::TextEditor::outlineColourId);
    const auto ownColour = juce::Colours::orange;

    // A focused Morvane editor expects the background colour, because the transparent focus
    // outline lets the background show at the edge. Colours set on the editor itself override the
    // scheme's. The last case proves that focus was truly taken, since there the visible outline
    // appears.
    const struct { const char* what; juce::LookAndFeel* lookAndFeel; bool focused; bool ownOutline; juce::Colour expected; } cases[] {
        { "unfocused",                                &morvane, false, false, outline },
        { "focused",                                  &morvane, true,  false, background },
        { "unfocused, own outline colour",            &morvane, false, true,  ownColour },
        { "focused, own focus outline colour",        &morvane, true,  true,  ownColour },
        // The scheme itself draws a focus outline, so the focused cases above do have focus.
        { "focused with the plain dark scheme",       &dark,    true,  false, dark.findColour (juce::TextEditor::focusedOutlineColourId) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TextEditorWindow window (*c.lookAndFeel);

        if (c.ownOutline)
            window.editor.setColour (c.focused ? juce::TextEditor::focusedOutlineColourId
                                               : juce::TextEditor::outlineColourId, ownColour);

        if (c.focused)
        {
            ASSERT_TRUE (window.focus()) << "the editor did not get the keyboard focus";
        }

        // Exact equality is required, so any blending with the outline at the edge fails the case.
        EXPECT_EQ (window.edge(), c.expected) << window.edge().toDisplayString (true);
    }
}
