/*
 * Checks the loading overlay and its ring, both alone and inside a dialog. Tests cover where the
 * spinner and status label sit for a given overlay size, and that a visible overlay takes every
 * click with a wait cursor and veils the form in half-transparent white. They also cover the
 * ring's radius, thickness and colour in snapshots taken at different moments, and the start and
 * end angles ThrobberSegment gives for given times. Children are reached by index, spinner first
 * and label second, so the overlay's child order is something these tests rely on.
 */
#include "dialogchildren.h"
#include "../ui/testimages.h"

#include <cmath>

using namespace feedbacktests;
using namespace uitests;

namespace
{
    // Fully opaque ring pixels must be exactly this colour; partly transparent edge pixels are
    // checked only for distance.
    const juce::Colour ringColour (0xff242424);

    using Bounds = juce::Rectangle<int>;

    // The dynamic_cast to a reference throws std::bad_cast if child 1 is not a Label.
    juce::Component& spinnerOf (juce::Component& overlay)    { return *overlay.getChildComponent (0); }
    juce::Label& statusLabelOf (juce::Component& overlay)
    {
        return dynamic_cast<juce::Label&> (*overlay.getChildComponent (1));
    }

    float distanceFromCentre (int x, int y, juce::Rectangle<int> square)
    {
        const auto centre = square.toFloat().getCentre();
        // Measured from the pixel's centre, hence the half-pixel offset: pixel (0, 0) of a
        // 100-wide square is 49.5 from the centre on each axis, about 70 away.
        return juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (centre);
    }
}

TEST (LoadingOverlay, SpinnerAndLabelSitAtTheCentre)
{
    // The spinner alone is centred and the label starts 20 below it: for 590, (590 - 100) / 2 =
    // 245 and 245 + 120 = 365. Halves round down, so 401 gives 150 and 41 gives -30. An overlay
    // smaller than the spinner pushes both out of bounds without shrinking them.
    const struct { int width, height; Bounds spinner, label; } cases[] = {
        { 700, 590, { 300, 245, 100, 100 }, { 300, 365, 100, 20 } },
        { 401, 590, { 150, 245, 100, 100 }, { 150, 365, 100, 20 } },
        { 60, 41,   { -20, -30, 100, 100 }, { -20, 90, 100, 20 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));

        juce::UserFeedbackDialog::LoadingOverlay overlay;
        overlay.setSize (c.width, c.height);

        ASSERT_EQ (overlay.getNumChildComponents(), 2);
        EXPECT_EQ (spinnerOf (overlay).getBounds(), c.spinner);
        EXPECT_EQ (statusLabelOf (overlay).getBounds(), c.label);
        EXPECT_TRUE (spinnerOf (overlay).isVisible());
        EXPECT_TRUE (statusLabelOf (overlay).isVisible());
    }
}

TEST (LoadingOverlay, TakesEveryClickOnTheFormAndShowsTheWaitCursor)
{
    const auto dialog = makeDialog();
    dialog->setVisible (true);
    auto& overlay = childNamed (*dialog, "loadingOverlay");
    overlay.setVisible (true);

    // A visible overlay shows this text even though no request was made.
    EXPECT_EQ (statusLabelOf (overlay).getText(), "Contacting Server ...");
    EXPECT_TRUE (overlay.isAlwaysOnTop());

    // A corner, the name field, the send button, the ring and the status text.
    for (auto point : { juce::Point<int> (5, 5), juce::Point<int> (100, 220), juce::Point<int> (60, 530),
                        juce::Point<int> (350, 250), juce::Point<int> (350, 375) })
    {
        // Even over the ring and the status text the overlay itself must be hit, so its children
        // don't take the clicks.
        auto* target = dialog->getComponentAt (point);
        EXPECT_EQ (target, &overlay) << point.toString();

        if (target != nullptr)
        {
            EXPECT_TRUE (target->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::WaitCursor));
        }
    }
}

TEST (LoadingOverlay, VeilsTheFormInHalfTransparentWhite)
{
    const auto dialog = makeDialog();
    auto& overlay = childNamed (*dialog, "loadingOverlay");
    overlay.setVisible (true);

    const auto image = renderComponent (*dialog);
    // Half-transparent white over the form's own background colour.
    const auto veiled = juce::Colour (0xff242424).overlaidWith (juce::Colours::white.withAlpha (0.5f));

    for (auto point : { juce::Point<int> (2, 2), juce::Point<int> (697, 587), juce::Point<int> (20, 300) })
        EXPECT_TRUE (closeTo (image.getPixelAt (point.x, point.y), veiled, 2)) << point.toString();

    // Dark pixels only in the ring and in the status text beneath it.
    const Bounds spinner (300, 245, 100, 100), label (300, 365, 100, 20);
    const auto isDark = [] (juce::Colour colour) { return colour.getBrightness() < 0.4f; };

    // If every dark pixel lies in the ring or label boxes, nothing dark shows through the veil
    // elsewhere; more than 20 in the label shows its text was drawn.
    EXPECT_EQ (countPixels (image, image.getBounds(), isDark),
               countPixels (image, spinner, isDark) + countPixels (image, label, isDark));
    EXPECT_GT (countPixels (image, label, isDark), 20);

    saveForInspection (image, "feedback-dialog-overlay.png");
}

TEST (Throbber, DrawsARingTenPercentOfItsWidthThick)
{
    const Bounds square (0, 0, 100, 100);

    // Four snapshots 300 ms apart catch the ring at different points of its turn. Each drawn pixel
    // must lie between 39 and 51 from the centre: a ring from 40 to 50 with one pixel of slack.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        juce::UserFeedbackDialog::LoadingOverlay::Throbber throbber;
        throbber.setBounds (square);

        const auto image = throbber.createComponentSnapshot (square, false);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);

                if (pixel.getAlpha() == 0)
                    continue;

                const auto distance = distanceFromCentre (x, y, square);
                EXPECT_TRUE (distance > 39.0f && distance < 51.0f) << x << ", " << y;

                if (pixel.getAlpha() == 255)
                {
                    EXPECT_EQ (pixel, ringColour);
                }
            }

        juce::Thread::sleep (300);
    }
}

TEST (Throbber, SegmentFollowsTheClock)
{
    // start = (2 t) mod 2 pi in single precision, end = start + 2 pi sin (1.34 t).
    const struct { double seconds; float start, end; } cases[] = {
        { 0.0,                 0.0f,         0.0f },
        { 0.25,                0.5f,         2.5657177f },
        { 1.0,                 2.0f,         8.1165838f },
        { 3.141592653589793,   0.0f,         -5.5059972f },
        { 10.0,                1.1504436f,   5.8023624f },
        { 1000.5,              2.9470167f,   7.4105768f },
        { 86400.125,           0.082873344f, 5.1811209f },
    };

    for (const auto& c : cases)
    {
        // For t = 0.25, start = 0.5 and end = 0.5 + 2π sin (0.335) ≈ 0.5 + 2.0657 = 2.5657. At t =
        // π the sine is negative, so end falls below start.
        const auto segment = ThrobberSegment::at (c.seconds);
        EXPECT_NEAR (segment.startAngle, c.start, 1.0e-5f) << c.seconds;
        EXPECT_NEAR (segment.endAngle, c.end, 1.0e-5f) << c.seconds;
    }
}
