#pragma once

namespace juce
{

/** The veil over the feedback form while its request runs: half-transparent white, a turning
    ring and "Contacting Server ...". It takes every mouse click on the form and shows the wait
    cursor; the dialog fades it in and out.
*/
class UserFeedbackDialog::LoadingOverlay : public Component
{
public:
    LoadingOverlay();

    void paint (Graphics&) override;
    void resized() override;

    /** A ring segment whose angles follow the clock (see ThrobberSegment); its timer only
        asks for repaints.
    */
    class Throbber : public Component,
                     private Timer
    {
    public:
        Throbber();

        void paint (Graphics&) override;

    private:
        void timerCallback() override;
    };

private:
    Throbber spinner;
    Label statusLabel { {}, {} };
};

} // namespace juce
