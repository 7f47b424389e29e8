#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <webview/WebViewComponent.h>

#include <functional>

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

    std::function<void()> onNetworkError;
    juce::MidiKeyboardState& keyboardState;
};
