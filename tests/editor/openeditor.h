#pragma once

#include <dsp/quorzelpluginprocessor.h>
#include <ui/quorzelaudioprocessoreditor.h>
#include <ui/scalingresizecontainer.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace editortests
{

//==============================================================================
/** A processor with its window open, as a host has it: the editor that createEditor gives
    (the scaling container) inside a window of the host on the desktop.
*/
class OpenEditor
{
public:
    OpenEditor();
    ~OpenEditor();

    /** Closes the window the way a host does: the container is deleted, the processor stays. */
    void close();

    QuorzelAudioProcessor processor;
    juce::Component hostWindow;
    std::unique_ptr<juce::AudioProcessorEditor> container;

    QuorzelAudioProcessorEditor& editor() const;

    // The editor's children, found by type in their stacking order.
    QuorzelWebBrowser& browser() const;
    juce::MidiKeyboardComponent& keyboard() const;
    juce::ImageButton& supportButton() const;
    OfflineAlert& offlineAlert() const;

    bool isOffline() const;

    /** Waits until the view is done with the product's game page, which cannot load here:
        until the offline page has been written, or the attempt has been given up.
    */
    void waitUntilTheGamePageIsGivenUp();

private:
    template <typename ChildType>
    ChildType& child (int index) const;
};

//==============================================================================
/** Presses and releases the left mouse button at a point of a desktop window, through its peer
    as the system would deliver it.
*/
void click (juce::Component& desktopWindow, juce::Point<float> position);

} // namespace editortests
