#include "quorzelaudioprocessoreditor.h"

#include "pages.h"

#include <dsp/samplenotes.h>
#include <ProductSettings.h>

#include <cmath>

//==============================================================================
namespace
{
    constexpr auto soundRequestMarker = "#playSound=";
    constexpr int soundRequestChannel = 1;
    constexpr int soundRequestLengthMs = 100;

    // Only the text after the '?' matters: it is the query string the URL class reads.
    constexpr auto soundRequestBaseUrl = "about:sound-request?";

    /** The parameters of a sound request's fragment, later names replacing earlier ones
        and names compared without regard to case.
    */
    juce::StringPairArray readSoundRequest (const juce::String& url)
    {
        // The URL class would cut the text at a further '#' as an anchor; escaped, it stays
        // part of the value it stands in, as in "ball_kick#x".
        const auto fragment = url.fromFirstOccurrenceOf ("#", false, false);
        const juce::URL request (soundRequestBaseUrl + fragment.replace ("#", "%23"));

        const auto& names = request.getParameterNames();
        const auto& values = request.getParameterValues();
        juce::StringPairArray parameters (true);

        for (int i = 0; i < names.size(); ++i)
            parameters.set (names[i], values[i]);

        return parameters;
    }

    float toVelocity (float volume)
    {
        // "nan" reads as a number but is none; like any other non-number it plays silently.
        return std::isnan (volume) ? 0.0f : juce::jlimit (0.0f, 1.0f, volume);
    }

    /** Opens an address from the page in the user's default browser.

        JUCE's URL::launchInDefaultBrowser hands the address to /bin/sh inside double
        quotes, where "$(...)", backquotes and a closing quote still act; so xdg-open is
        started directly and gets the address as its one argument. Its output goes to
        /dev/null: nothing reads it, and a browser it starts must not die writing to a
        closed pipe.
    */
    void openInDefaultBrowser (const juce::String& address)
    {
        juce::ChildProcess xdgOpen;
        xdgOpen.start (juce::StringArray { "xdg-open", address }, 0);
    }
}

//==============================================================================
QuorzelWebBrowser::QuorzelWebBrowser (std::function<void()> onNetworkErrorToUse,
                                      juce::MidiKeyboardState& keyboardStateToUse)
    : webview::WebViewComponent (false),
      onNetworkError (std::move (onNetworkErrorToUse)),
      keyboardState (keyboardStateToUse)
{
}

void QuorzelWebBrowser::loadHTML (const juce::String& html)
{
    goToURL ("about:blank");

    const auto script = html.removeCharacters ("\r").replace ("\n", "\\n");
    goToURL ("javascript:document.write('" + script + "')");
}

//==============================================================================
bool QuorzelWebBrowser::pageAboutToLoad (const juce::String& newURL)
{
    juce::Logger::writeToLog ("pageAboutToLoad : " + newURL);

    if (newURL.startsWith (vendorSiteUrl))
    {
        openInDefaultBrowser (newURL);
        return false;
    }

    if (newURL.contains (soundRequestMarker))
        playRequestedSound (newURL);

    return true;
}

void QuorzelWebBrowser::pageFinishedLoading (const juce::String&)
{
}

bool QuorzelWebBrowser::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    juce::Logger::writeToLog ("Network Error: " + errorInfo);

    onNetworkError();
    loadHTML (juce::String::fromUTF8 (offlinePage, offlinePageSize));

    return false;
}

void QuorzelWebBrowser::newWindowAttemptingToLoad (const juce::String& newURL)
{
    goToURL (newURL);
}

//==============================================================================
void QuorzelWebBrowser::playRequestedSound (const juce::String& url)
{
    const auto parameters = readSoundRequest (url);

    if (! parameters.containsKey ("playSound"))
    {
        // Only a '#' before the marker does this: its parameter name then begins with the
        // text before it ("a#playSound").
        juce::Logger::writeToLog ("WARNING: no playSound parameter in '"
                                  + url.fromFirstOccurrenceOf ("#", false, false) + "'.");
        return;
    }

    const auto name = parameters["playSound"];
    const auto sound = sampleNotes.find (name);

    if (sound == sampleNotes.end())
    {
        juce::Logger::writeToLog ("WARNING: no such sound '" + name + "'.");
        return;
    }

    const auto key = sound->second;
    const auto volume = parameters.getValue ("volume", "1").getFloatValue();

    keyboardState.noteOn (soundRequestChannel, key, toVelocity (volume));

    // A view that is gone by then sends nothing: the delayed call must not reach it.
    juce::Timer::callAfterDelay (soundRequestLengthMs,
                                 [safeThis = juce::Component::SafePointer<QuorzelWebBrowser> (this), key, volume]
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->keyboardState.noteOff (soundRequestChannel, key, toVelocity (volume));
                                 });
}
