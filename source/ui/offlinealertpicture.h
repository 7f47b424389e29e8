#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The offline overlay's embedded picture, inflated and parsed once while JUCE is running (the
    first overlay pays for it; JUCE deletes it at shut-down), for every overlay to draw a copy of.
    Message thread only.
*/
class OfflineAlertPicture : private juce::DeletedAtShutdown
{
public:
    OfflineAlertPicture();
    ~OfflineAlertPicture() override;

    /** A copy of the parsed picture, or nullptr if it did not parse. */
    std::unique_ptr<juce::Drawable> createCopy() const;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (OfflineAlertPicture)

private:
    std::unique_ptr<juce::Drawable> picture;

    JUCE_DECLARE_NON_COPYABLE (OfflineAlertPicture)
};
