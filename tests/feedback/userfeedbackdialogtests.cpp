/*
 * Tests the feedback dialog as a component and as a window. As a component, the tests check its
 * children in stacking order with their bounds, visibility and texts, and that the name and email
 * fields are editable. They also check the layout at several requested sizes, including the
 * painted separator and comments box found by pixel colour, and that the box follows the outline
 * colour held by the comments editor. As a window, the tests send it the close message an X window
 * manager sends and check its modal state afterwards. Those tests rely on windowManagerAtomsHolder
 * having made the close atoms during static initialisation.
 */
#include "dialogchildren.h"
#include "../ui/testimages.h"
#include "../support/messagepump.h"

#include <X11/Xlib.h>

using namespace feedbacktests;
using namespace uitests;

namespace
{
    // fieldOutline and commentsBackground are partly transparent, so the tests look for painted
    // pixels by blending them over background with overlaidWith rather than by the raw values.
    const juce::Colour background (0xff242424);
    const juce::Colour fieldOutline (0x40ffffff);
    const juce::Colour errorRed (0xffe85656);
    const juce::Colour commentsBackground (0x20ffffff);

    using Bounds = juce::Rectangle<int>;

    // One row of the fresh dialog's expected children: its name, its bounds within the dialog and
    // whether it is visible.
    struct ExpectedChild
    {
        const char* name;
        Bounds bounds;
        bool visible;
    };
}

TEST (UserFeedbackDialog, FreshDialogShowsTheFormInStackingOrder)
{
    const auto dialog = makeDialog();

    // The table's order is the child index order, so a change in stacking fails the test even with
    // unchanged bounds; the error lines and the overlay start hidden, and the overlay spans the
    // whole 700 x 590 dialog.
    const ExpectedChild expected[] = {
        { "title",          { 40, 40, 620, 30 },   true },
        { "subtitle",       { 40, 80, 620, 50 },   true },
        { "nameLabel",      { 40, 168, 620, 30 },  true },
        { "emailLabel",     { 40, 260, 620, 30 },  true },
        { "commentsLabel",  { 40, 350, 620, 30 },  true },
        { "name",           { 40, 200, 620, 40 },  true },
        { "email",          { 40, 290, 620, 40 },  true },
        { "send",           { 40, 510, 200, 40 },  true },
        { "comments",       { 40, 380, 620, 100 }, true },
        { "nameErrors",     { 40, 240, 620, 20 },  false },
        { "emailErrors",    { 40, 330, 620, 20 },  false },
        { "commentsErrors", { 40, 480, 620, 20 },  false },
        { "loadingOverlay", { 0, 0, 700, 590 },    false },
    };

    // An assertion, not an expectation, so the loop below never reads expected[i] past the table's
    // end.
    ASSERT_EQ (dialog->getNumChildComponents(), (int) std::size (expected));

    for (int i = 0; i < dialog->getNumChildComponents(); ++i)
    {
        const auto* child = dialog->getChildComponent (i);
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (child->getName(), expected[i].name);
        EXPECT_EQ (child->getBounds(), expected[i].bounds);
        EXPECT_EQ (child->isVisible(), expected[i].visible);
    }

    EXPECT_EQ (dialog->getBounds(), Bounds (0, 0, 700, 590));
    EXPECT_TRUE (dialog->isOpaque());
    EXPECT_TRUE (dialog->isAlwaysOnTop());
    EXPECT_FALSE (dialog->isOnDesktop());
    EXPECT_FALSE (dialog->isCurrentlyModal());

    EXPECT_EQ (childNamed<juce::Label> (*dialog, "title").getText(), "Send crash report");
    EXPECT_EQ (childNamed<juce::Label> (*dialog, "subtitle").getText(),
               "Please help us solve the problem by telling us what happened.");
    EXPECT_EQ (childNamed<juce::Label> (*dialog, "nameLabel").getText(), "NAME");
    EXPECT_EQ (childNamed<juce::Label> (*dialog, "emailLabel").getText(), "E-MAIL");
    EXPECT_EQ (childNamed<juce::Label> (*dialog, "commentsLabel").getText(), "WHAT HAPPENED?");
    EXPECT_EQ (childNamed<juce::TextButton> (*dialog, "send").getButtonText(), "Send report");
    EXPECT_EQ (childNamed<juce::TextEditor> (*dialog, "comments").getText(), "");

    // The hidden error lines already hold their message; only their visibility changes.
    for (auto* errorLine : { "nameErrors", "emailErrors", "commentsErrors" })
        EXPECT_EQ (childNamed<juce::Label> (*dialog, errorLine).getText(), "This field is required.");

    // The picture is kept for a person to look at; nothing here compares it.
    saveForInspection (renderComponent (*dialog), "feedback-dialog-fresh.png");
}

TEST (UserFeedbackDialog, FieldsStartWithTheGivenNameAndEmail)
{
    // Covers empty values and a name given as UTF-8 bytes with non-ASCII characters; building it
    // with fromUTF8 on both sides compares decoded text, not raw bytes.
    const struct { const char* name; const char* email; } cases[] = {
        { "Ada", "ada@example.org" },
        { "", "" },
        { "J\xc3\xbcrgen M\xc3\xbcller", "" },
    };

    for (const auto& c : cases)
    {
        const auto dialog = makeDialog (juce::String::fromUTF8 (c.name), c.email);
        EXPECT_EQ (childNamed<juce::Label> (*dialog, "name").getText(), juce::String::fromUTF8 (c.name));
        EXPECT_EQ (childNamed<juce::Label> (*dialog, "email").getText(), c.email);
    }
}

TEST (UserFeedbackDialog, FieldsAreEditableLabelsThatCommitOnLostFocus)
{
    const auto dialog = makeDialog();

    for (auto* fieldName : { "name", "email" })
    {
        auto& field = childNamed<juce::Label> (*dialog, fieldName);
        EXPECT_TRUE (field.isEditableOnSingleClick());
        EXPECT_TRUE (field.isEditableOnDoubleClick());
        // False means leaving a field keeps what was typed in it rather than restoring the old
        // text.
        EXPECT_FALSE (field.doesLossOfFocusDiscardChanges());
        EXPECT_EQ (ownColour (field, juce::Label::outlineColourId), fieldOutline);
    }

    auto& comments = childNamed<juce::TextEditor> (*dialog, "comments");
    EXPECT_TRUE (comments.isMultiLine());
    EXPECT_TRUE (comments.getReturnKeyStartsNewLine());
    EXPECT_FALSE (comments.isReadOnly());
}

TEST (UserFeedbackDialog, LayoutFollowsTheSizeWithAMinimumOf400By590)
{
    // Each case is a requested size and the bounds expected after it; the dialog never goes below
    // 400 x 590. For example, 300 x 400 becomes 400 x 590, and 800 x 589 becomes 800 x 590. For
    // 399 x 800, the width becomes 400, the comments box grows to 800 - 490 = 310 high, its error
    // line moves to 380 + 310 = 690 and the send button to 720.
    const struct
    {
        int requestedWidth, requestedHeight;
        Bounds dialog, comments, commentsErrors, send;
    } cases[] = {
        { 700, 590,  { 0, 0, 700, 590 },  { 40, 380, 620, 100 }, { 40, 480, 620, 20 }, { 40, 510, 200, 40 } },
        { 300, 400,  { 0, 0, 400, 590 },  { 40, 380, 320, 100 }, { 40, 480, 320, 20 }, { 40, 510, 200, 40 } },
        { 399, 800,  { 0, 0, 400, 800 },  { 40, 380, 320, 310 }, { 40, 690, 320, 20 }, { 40, 720, 200, 40 } },
        { 800, 589,  { 0, 0, 800, 590 },  { 40, 380, 720, 100 }, { 40, 480, 720, 20 }, { 40, 510, 200, 40 } },
        { 400, 590,  { 0, 0, 400, 590 },  { 40, 380, 320, 100 }, { 40, 480, 320, 20 }, { 40, 510, 200, 40 } },
        { 1000, 800, { 0, 0, 1000, 800 }, { 40, 380, 920, 310 }, { 40, 690, 920, 20 }, { 40, 720, 200, 40 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.requestedWidth) + " x " + juce::String (c.requestedHeight));

        const auto dialog = makeDialog();
        dialog->setSize (c.requestedWidth, c.requestedHeight);

        // This is the width after the minimum is applied, not the requested one; full-width
        // children keep a margin of 40 on each side, so they are w - 80 wide.
        const auto w = c.dialog.getWidth();
        EXPECT_EQ (dialog->getBounds(), c.dialog);
        EXPECT_EQ (childNamed (*dialog, "comments").getBounds(), c.comments);
        EXPECT_EQ (childNamed (*dialog, "commentsErrors").getBounds(), c.commentsErrors);
        EXPECT_EQ (childNamed (*dialog, "send").getBounds(), c.send);
        EXPECT_EQ (childNamed (*dialog, "title").getBounds(), Bounds (40, 40, w - 80, 30));
        EXPECT_EQ (childNamed (*dialog, "email").getBounds(), Bounds (40, 290, w - 80, 40));
        EXPECT_EQ (childNamed (*dialog, "loadingOverlay").getBounds(), c.dialog);

        // The separator under the subtitle and the box around the description, as painted.
        const auto image = renderComponent (*dialog);
        // A box pixel is the outline blended on the background and then the comments background
        // blended on top; the box's inside lacks the outline layer, so it never matches.
        const auto separator = background.overlaidWith (fieldOutline);
        const auto box = background.overlaidWith (fieldOutline).overlaidWith (commentsBackground);
        const auto isSeparator = [&] (juce::Colour colour) { return closeTo (colour, separator, 1); };
        const auto isBox = [&] (juce::Colour colour) { return closeTo (colour, box, 1); };

        // Within rows 140 to 159, the matching pixels must form exactly one row at y 150 from x
        // 40, and their count of w - 80 proves that no other pixel in the band matches.
        EXPECT_EQ (boundsOfPixels (image, { 0, 140, w, 20 }, isSeparator), Bounds (40, 150, w - 80, 1));
        EXPECT_EQ (countPixels (image, { 0, 140, w, 20 }, isSeparator), w - 80);

        const auto commentsArea = c.comments;
        // The expanded search shows that nothing just outside the box matches, and the reduced one
        // shows that nothing inside does. So only the one-pixel border counts: for 620 x 100, that
        // is 2 * 620 + 2 * 100 - 4 = 1436, since each corner is counted once.
        EXPECT_EQ (boundsOfPixels (image, commentsArea.expanded (5), isBox), commentsArea);
        EXPECT_EQ (countPixels (image, commentsArea.reduced (1), isBox), 0);
        EXPECT_EQ (countPixels (image, commentsArea, isBox),
                   2 * commentsArea.getWidth() + 2 * commentsArea.getHeight() - 4);
    }
}

TEST (UserFeedbackDialog, DescriptionBoxIsDrawnInTheOutlineColourItsFieldHolds)
{
    const auto dialog = makeDialog();
    auto& comments = childNamed<juce::TextEditor> (*dialog, "comments");
    const Bounds box (40, 380, 620, 100);

    // Renders afresh on each call, so it sees the colour set just before.
    const auto boxPixelsOf = [&] (juce::Colour outline)
    {
        const auto expected = background.overlaidWith (outline).overlaidWith (commentsBackground);
        return countPixels (renderComponent (*dialog), box,
                            [&] (juce::Colour colour) { return closeTo (colour, expected, 1); });
    };

    const auto perimeter = 2 * box.getWidth() + 2 * box.getHeight() - 4;
    EXPECT_EQ (boxPixelsOf (fieldOutline), perimeter);

    // The colour is set on the comments editor itself, under Label's outline id; the painted box
    // must switch to it entirely, leaving no pixel in the old colour.
    comments.setColour (juce::Label::outlineColourId, errorRed);
    EXPECT_EQ (boxPixelsOf (errorRed), perimeter);
    EXPECT_EQ (boxPixelsOf (fieldOutline), 0);

    comments.setColour (juce::Label::outlineColourId, fieldOutline);
    EXPECT_EQ (boxPixelsOf (fieldOutline), perimeter);
}

//==============================================================================
namespace
{
    /** A window manager makes the atoms of its close message; with none on the test display
        they must exist before JUCE opens its connection, which looks them up only once. The
        connection stays open: when its last client leaves, the X server resets its atoms.
    */
    Display* makeWindowManagerAtoms()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display != nullptr)
        {
            XInternAtom (display, "WM_PROTOCOLS", False);
            XInternAtom (display, "WM_DELETE_WINDOW", False);
            // Waits for the server to process the requests, so the atoms exist before any other
            // connection asks for them.
            XSync (display, False);
        }

        return display;
    }

    [[maybe_unused]] Display* const windowManagerAtomsHolder = makeWindowManagerAtoms();

    /** Counts the close requests that reach the dialog. */
    struct WatchedDialog : juce::UserFeedbackDialog
    {
        using UserFeedbackDialog::UserFeedbackDialog;

        // Counts the request and then lets the dialog react as it normally would.
        void userTriedToCloseWindow() override
        {
            ++closeRequests;
            UserFeedbackDialog::userTriedToCloseWindow();
        }

        int closeRequests = 0;
    };

    /** The dialog as a window of its own, closed the way a window manager closes it. */
    struct DialogInAWindow : testing::Test
    {
        // The title bar and close button give the dialog a native window, whose handle
        // pressCloseButton sends to.
        DialogInAWindow()
        {
            dialog->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
            dialog->setVisible (true);
        }

        ~DialogInAWindow() override
        {
            // Runs before the dialog member is destroyed, so the window leaves the desktop while
            // the dialog still exists.
            dialog->removeFromDesktop();
        }

        /** Sends the window the message its close button sends, through an X connection of our own. */
        void pressCloseButton()
        {
            auto* display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);

            // On X, the peer's native handle is the window id, passed here through an integer
            // cast.
            const auto window = (Window) (juce::pointer_sized_uint) dialog->getPeer()->getNativeHandle();

            // Zeroed, so every field not set below is 0.
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
            // Format 32 makes data.l the place where the delete-window atom and the time are read
            // from.
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;

            XSendEvent (display, window, False, NoEventMask, &event);
            // Closing the connection flushes the queued event to the server.
            XCloseDisplay (display);
        }

        std::unique_ptr<WatchedDialog> dialog = std::make_unique<WatchedDialog> ("http://public@127.0.0.1:9/42",
                                                                              "morvane-audio", "quorzel",
                                                                              "0123456789abcdef", "Ada", "");
    };
}

TEST_F (DialogInAWindow, CloseButtonEndsTheModalStateWithResultZero)
{
    // Shared with the callback, which a failed test may leave pending after it ends.
    const auto modalResult = std::make_shared<int> (-1);
    const auto& result = *modalResult;
    // The final false keeps the dialog from deleting itself when dismissed, since the fixture's
    // unique_ptr owns it.
    dialog->enterModalState (false, juce::ModalCallbackFunction::create ([modalResult] (int r) { *modalResult = r; }), false);
    ASSERT_TRUE (dialog->isCurrentlyModal());

    pressCloseButton();

    // -1 is the value meaning no result yet; the close must end the modal state with 0 while
    // leaving the window on the desktop and visible.
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return result != -1; }, std::chrono::seconds (10)));
    EXPECT_EQ (dialog->closeRequests, 1);
    EXPECT_EQ (result, 0);
    EXPECT_FALSE (dialog->isCurrentlyModal());
    EXPECT_TRUE (dialog->isOnDesktop());
    EXPECT_TRUE (dialog->isVisible());
}

TEST_F (DialogInAWindow, CloseButtonOfADialogThatIsNotModalLeavesItOpen)
{
    pressCloseButton();
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return dialog->closeRequests > 0; }, std::chrono::seconds (10)));
    // Waits a little after the request arrives, so any late reaction to it would show before the
    // checks.
    testsupport::pumpMessagesFor (std::chrono::milliseconds (100));

    EXPECT_TRUE (dialog->isOnDesktop());
    EXPECT_TRUE (dialog->isVisible());
    // The unchanged width and subtitle show the dialog kept its form rather than being swapped or
    // shrunk.
    EXPECT_EQ (dialog->getBounds().getWidth(), 700);
    EXPECT_EQ (childNamed<juce::Label> (*dialog, "subtitle").getText(),
               "Please help us solve the problem by telling us what happened.");
}
