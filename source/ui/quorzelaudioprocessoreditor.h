#pragma once

#include "colouredmidikeyboardcomponent.h"
#include "keyboardnotequeue.h"
#include "offlinealert.h"
#include "shareddefaultlookandfeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <webview/WebViewComponent.h>

#include <functional>
#include <vector>

class QuorzelAudioProcessor;

//==============================================================================
/**
    The embedded web view that shows the game page, and the bridge from that page to
    the instrument.

    The page talks to the plug-in by navigating: an address holding "#playSound=" plays
    the named sound's key on the processor's keyboard state for 100 ms, an address on the
    maker's web site opens in the user's default browser instead, and a new window loads
    here. When a page cannot be loaded for want of a network, the view tells its owner
    and shows the built-in offline page.
*/
class QuorzelWebBrowser : public webview::WebViewComponent
{
public:
    /** The view keeps its page running while hidden. onNetworkError must be callable. */
    QuorzelWebBrowser (std::function<void()> onNetworkError, juce::MidiKeyboardState& keyboardState);

    /** Releases the notes of the sound requests whose 100 ms have not yet passed. */
    ~QuorzelWebBrowser() override;

    /** Shows an HTML document, written into a blank page by a script. The document must
        hold no apostrophe and no backslash, which would end or alter the script's string.
    */
    void loadHTML (const juce::String& html);

    //==============================================================================
    bool pageAboutToLoad (const juce::String& newURL) override;
    void pageFinishedLoading (const juce::String& url) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;
    void newWindowAttemptingToLoad (const juce::String& newURL) override;

private:
    //==============================================================================
    void playRequestedSound (const juce::String& url);
    void releaseRequestedSound (juce::uint32 requestId);

    struct PendingNoteOff
    {
        juce::uint32 requestId;
        int key;
        float velocity;
    };

    std::function<void()> onNetworkError;
    juce::MidiKeyboardState& keyboardState;

    // Sound requests whose delayed note-off has not run yet, oldest first.
    std::vector<PendingNoteOff> pendingNoteOffs;
    juce::uint32 lastRequestId = 0;
};

//==============================================================================
/**
    The content of the plug-in's window, laid out at 500 x 1000: the game page over the top,
    the keyboard strip and the insert-coin support button below it, and the offline overlay
    that replaces the page when it cannot be loaded.

    Five game keys, from the host's MIDI or from the strip, become calls into the page.
*/
class QuorzelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::MidiKeyboardStateListener,
                                    private juce::Timer,
                                    public juce::Button::Listener
{
public:
    explicit QuorzelAudioProcessorEditor (QuorzelAudioProcessor& processor);
    ~QuorzelAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;

private:
    //==============================================================================
    void handleNoteOn (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void timerCallback() override;

    void showOfflineAlert();
    void reloadGame();
    void showGamePage();

    static void forwardNoteOnToGame (juce::Component::SafePointer<QuorzelAudioProcessorEditor> editor, int midiNoteNumber);
    static void forwardNoteOffToGame (juce::Component::SafePointer<QuorzelAudioProcessorEditor> editor, int midiNoteNumber);

    //==============================================================================
    QuorzelAudioProcessor& audioProcessor;
    juce::SharedResourcePointer<SharedDefaultLookAndFeel> sharedLookAndFeel;
    bool blinkOn = false;

    std::unique_ptr<QuorzelWebBrowser> browser;
    std::unique_ptr<ColouredMidiKeyboardComponent> keyboard;
    std::unique_ptr<juce::ImageButton> supportButton;
    std::unique_ptr<OfflineAlert> offlineAlert;

    // The keyboard state's notes, on their way from the thread that played them to the page.
    KeyboardNoteQueue noteQueue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorzelAudioProcessorEditor)
};
