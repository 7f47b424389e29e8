/*
 * Draws the busy overlay that the dialog fades over its form: a translucent white fill, a
 * 100-pixel throbber centred in it and the status text just below. The throbber's timer repaints
 * it every 30 ms, and each paint takes its ring from ThrobberSegment for the current clock time.
 */
namespace juce
{

namespace
{
    const Colour throbberColour (0xff242424);
}

UserFeedbackDialog::LoadingOverlay::LoadingOverlay()
{
    // The second flag alone leaves the children hit-testable in JUCE: they would take the clicks
    // over the ring and the text, with the normal cursor, so they are told themselves.
    setInterceptsMouseClicks (true, false);
    spinner.setInterceptsMouseClicks (false, false);
    statusLabel.setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);

    addAndMakeVisible (spinner);

    statusLabel.setText (TRANS ("Contacting Server ..."), dontSendNotification);
    statusLabel.setJustificationType (Justification::centred);
    statusLabel.setColour (Label::textColourId, throbberColour);
    addAndMakeVisible (statusLabel);

    setMouseCursor (MouseCursor::WaitCursor);
}

void UserFeedbackDialog::LoadingOverlay::paint (Graphics& g)
{
    g.fillAll (Colours::white.withAlpha (0.5f));
}

void UserFeedbackDialog::LoadingOverlay::resized()
{
    const auto centre = getLocalBounds().getCentre();
    const auto spinnerBounds = Rectangle<int> (centre.x - 50, centre.y - 50, 100, 100);

    spinner.setBounds (spinnerBounds);
    // The label is the bottom 20 pixels of the spinner box moved down 40: with the centre at y 295
    // the spinner spans 245 to 345 and the label 365 to 385.
    statusLabel.setBounds (spinnerBounds.withTrimmedTop (80).translated (0, 40));
}

//==============================================================================
UserFeedbackDialog::LoadingOverlay::Throbber::Throbber()
{
    startTimer (30);
}

void UserFeedbackDialog::LoadingOverlay::Throbber::paint (Graphics& g)
{
    const auto segment = ThrobberSegment::at (Time::getMillisecondCounterHiRes() / 1000.0);

    Path ring;
    // An inner proportion of 0.8 hollows the pie into a ring: in the 100-pixel box the outer
    // radius is 50 and the inner 40.
    ring.addPieSegment (getLocalBounds().toFloat(), segment.startAngle, segment.endAngle, 0.8f);

    g.setColour (throbberColour);
    g.fillPath (ring);
}

void UserFeedbackDialog::LoadingOverlay::Throbber::timerCallback()
{
    repaint();
}

} // namespace juce
