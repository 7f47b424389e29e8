#include "openeditor.h"

#include <bridgetestsupport.h>

#include <gtest/gtest.h>

namespace editortests
{

//==============================================================================
OpenEditor::OpenEditor()
{
    // The host's window: the container goes into it once it is on screen, as a wrapper puts
    // the editor into the host's window.
    hostWindow.setBounds (0, 0, 500, 1000);
    hostWindow.setOpaque (true);
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);

    container.reset (processor.createEditor());
    hostWindow.addAndMakeVisible (*container);
}

OpenEditor::~OpenEditor()
{
    close();
    hostWindow.removeFromDesktop();
}

void OpenEditor::close()
{
    container.reset();
}

QuorzelAudioProcessorEditor& OpenEditor::editor() const
{
    auto* editor = dynamic_cast<QuorzelAudioProcessorEditor*> (container->getChildComponent (0));
    jassert (editor != nullptr);
    return *editor;
}

template <typename ChildType>
ChildType& OpenEditor::child (int index) const
{
    auto* found = dynamic_cast<ChildType*> (editor().getChildComponent (index));

    if (found == nullptr)
        throw std::logic_error ("the editor's child " + std::to_string (index) + " is not of the expected type");

    return *found;
}

QuorzelWebBrowser& OpenEditor::browser() const                { return child<QuorzelWebBrowser> (0); }
juce::MidiKeyboardComponent& OpenEditor::keyboard() const     { return child<juce::MidiKeyboardComponent> (1); }
juce::ImageButton& OpenEditor::supportButton() const          { return child<juce::ImageButton> (2); }
OfflineAlert& OpenEditor::offlineAlert() const                { return child<OfflineAlert> (3); }

bool OpenEditor::isOffline() const
{
    return offlineAlert().isVisible() && ! browser().isVisible();
}

void OpenEditor::waitUntilTheGamePageIsGivenUp()
{
    // The view holds the loading page's script for at most 10 s; once that has run, the game
    // page is no longer loading. A network error before then brings the offline page.
    if (bridgetests::pumpMessagesUntil ([this] { return isOffline(); }, std::chrono::seconds (12)))
        bridgetests::pumpMessagesFor (std::chrono::milliseconds (1500));
}

//==============================================================================
void click (juce::Component& desktopWindow, juce::Point<float> position)
{
    auto* peer = desktopWindow.getPeer();
    ASSERT_NE (peer, nullptr);

    static juce::int64 time = juce::Time::currentTimeMillis();
    const auto send = [peer, position] (juce::ModifierKeys modifiers)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time += 50);
    };

    send ({});
    send (juce::ModifierKeys::leftButtonModifier);
    send ({});

    // Move away, so that the next click is not a double click of this one.
    time += 1000;
}

} // namespace editortests
