#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The picture laid over the game when its page cannot be loaded: a red "TRANSMISSION ERROR"
    screen with a glow. Releasing the mouse over it calls onClick.
*/
class OfflineAlert : public juce::Component,
                     private juce::Timer
{
public:
    explicit OfflineAlert (std::function<void()> onClick);
    ~OfflineAlert() override;

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    juce::Component* on = nullptr;
    juce::DropShadowEffect glow;
    std::function<void()> onClick;
    std::unique_ptr<juce::Drawable> drawable1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfflineAlert)
};

/** Returns the first descendant of parent, depth first and in child order, whose name is id
    (case-sensitive), or nullptr; parent itself is not compared.
*/
juce::Component* findDescendantWithID (juce::Component& parent, const juce::String& id);
