/*
 * Connects the web view that shows the game to the processor's keyboard state in both directions.
 * A page navigation that carries a sound request becomes a note-on on channel 1. Its note-off is
 * scheduled 100 ms later and kept in a pending list, which the view's destructor empties if the
 * view goes first. Notes from the keyboard state may arrive on the audio thread; they are pushed
 * into a KeyboardNoteQueue, whose timer hands them, on the message thread, to static forwarders
 * that turn game keys into script calls through a SafePointer. A network error hides the view
 * behind the offline overlay, and a click on the overlay loads the loading page and then the game
 * again.
 */
#include "quorzelaudioprocessoreditor.h"

#include "pages.h"
#include "soundrequest.h"

#include <dsp/quorzelpluginprocessor.h>
#include <dsp/samplenotes.h>
#include <embeddedresources.h>
#include <ProductSettings.h>
#include <sentry_juce/sentry_juce.h>
#include <webview/DefaultProgram.h>

#include <cmath>
#include <string_view>

//==============================================================================
namespace
{
    // Looked for byte-wise anywhere in the address, not only at the start of its fragment.
    constexpr auto soundRequestMarker = "#playSound=";
    constexpr int soundRequestChannel = 1;
    // How long a requested sound's key stays held before the delayed note-off.
    constexpr int soundRequestLengthMs = 100;

    // Clamps a requested volume to the velocity range 0 to 1. For example, 1.5 gives 1 and -0.2
    // gives 0.
    float toVelocity (float volume)
    {
        // "nan" reads as a number but is none; like any other non-number it plays silently.
        return std::isnan (volume) ? 0.0f : juce::jlimit (0.0f, 1.0f, volume);
    }

    /** Opens an address from the page in the user's default browser.

        JUCE's URL::launchInDefaultBrowser hands the address to /bin/sh inside double
        quotes, where "$(...)", backquotes and a closing quote still act; so xdg-open is
        started directly and gets the address as its one argument.
    */
    void openInDefaultBrowser (const juce::String& address)
    {
        webview::openInDefaultProgram (address);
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

QuorzelWebBrowser::~QuorzelWebBrowser()
{
    // A note left on would sound on in the host, and reach whatever the host sends our MIDI to.
    for (const auto& pending : pendingNoteOffs)
        keyboardState.noteOff (soundRequestChannel, pending.key, pending.velocity);
}

void QuorzelWebBrowser::loadHTML (const juce::String& html)
{
    // Goes to an empty page first, so that the document the script writes starts from blank.
    goToURL ("about:blank");

    // One pass over the text: carriage returns dropped, line feeds written as a backslash and
    // an n. (String::replace copies the whole text at each line, which grows with its square.)
    const auto* text = html.toRawUTF8();
    std::string script ("javascript:document.write('");
    // Each byte becomes at most two bytes, since a line feed turns into a backslash and an n, plus
    // two for the closing quote and parenthesis. Example: a 100-byte document reserves 27 + 200 +
    // 2 bytes.
    script.reserve (script.size() + html.getNumBytesAsUTF8() * 2 + 2);

    // Walks the UTF-8 bytes. Multi-byte characters pass through unchanged, because none of their
    // bytes equals a line feed or a carriage return.
    for (auto* c = text; *c != 0; ++c)
    {
        if (*c == '\n')
            script += "\\n";
        else if (*c != '\r')
            script += *c;
    }

    script += "')";
    // Rebuilt from the script's UTF-8 bytes with their exact length.
    goToURL (juce::String::fromUTF8 (script.data(), (int) script.size()));
}

//==============================================================================
bool QuorzelWebBrowser::pageAboutToLoad (const juce::String& newURL)
{
    // A page may navigate to an address of megabytes; the log goes into every crash report.
    juce::Logger::writeToLog ("pageAboutToLoad : " + excerptForLog (newURL));

    // An address beginning with vendorSiteUrl opens outside the view; returning false stops it
    // from loading here.
    if (newURL.startsWith (vendorSiteUrl))
    {
        openInDefaultBrowser (newURL);
        return false;
    }

    // Byte-wise: String::contains compares character by character at every position.
    if (std::string_view (newURL.toRawUTF8()).find (soundRequestMarker) != std::string_view::npos)
        playRequestedSound (newURL);

    // Every other address loads, sound requests included.
    return true;
}

void QuorzelWebBrowser::pageFinishedLoading (const juce::String&)
{
}

bool QuorzelWebBrowser::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    juce::Logger::writeToLog ("Network Error: " + errorInfo);

    onNetworkError();
    // In the editor, the owner's callback has just hidden this view behind the overlay; the view
    // still gets the offline page in place of the failed one.
    loadHTML (juce::String::fromUTF8 (offlinePage, offlinePageSize));

    return false;
}

void QuorzelWebBrowser::newWindowAttemptingToLoad (const juce::String& newURL)
{
    // A new window the page opens is loaded in this same view instead.
    goToURL (newURL);
}

//==============================================================================
void QuorzelWebBrowser::playRequestedSound (const juce::String& url)
{
    const auto request = SoundRequest::fromAddress (url);

    // An empty result means the fragment was longer than SoundRequest::maxFragmentBytes; nothing
    // plays and no note-off is scheduled.
    if (! request.has_value())
    {
        juce::Logger::writeToLog ("WARNING: sound request of more than "
                                  + juce::String (SoundRequest::maxFragmentBytes) + " bytes ignored.");
        return;
    }

    if (! request->playSound.has_value())
    {
        // Only a '#' before the marker does this: its parameter name then begins with the
        // text before it ("a#playSound").
        juce::Logger::writeToLog ("WARNING: no playSound parameter in '"
                                  + url.fromFirstOccurrenceOf ("#", false, false) + "'.");
        return;
    }

    const auto name = *request->playSound;
    const auto sound = sampleNotes.find (name);

    // An unknown name is logged and plays nothing.
    if (sound == sampleNotes.end())
    {
        juce::Logger::writeToLog ("WARNING: no such sound '" + name + "'.");
        return;
    }

    const auto key = sound->second;
    // A missing volume counts as full. Text that is not a number reads as 0 through getFloatValue
    // and so plays silently. Example: volume=0.5 gives velocity 0.5, and volume=3 gives 1.
    const auto volume = request->volume.value_or ("1").getFloatValue();

    const auto velocity = toVelocity (volume);
    keyboardState.noteOn (soundRequestChannel, key, velocity);

    // Ids start at 1 and grow by one per request, so each delayed release finds only its own
    // entry, even when the same key is requested twice within 100 ms.
    const auto requestId = ++lastRequestId;
    // Recorded before the delay starts, so the destructor can release the note if the view is
    // deleted first.
    pendingNoteOffs.push_back ({ requestId, key, velocity });

    // A view that is gone by then has released the note already: the call must not reach it.
    juce::Timer::callAfterDelay (soundRequestLengthMs,
                                 [safeThis = juce::Component::SafePointer<QuorzelWebBrowser> (this), requestId]
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->releaseRequestedSound (requestId);
                                 });
}

void QuorzelWebBrowser::releaseRequestedSound (juce::uint32 requestId)
{
    // Linear search over the requests whose delay has not yet run.
    const auto pending = std::find_if (pendingNoteOffs.begin(), pendingNoteOffs.end(),
                                       [requestId] (const auto& p) { return p.requestId == requestId; });

    if (pending == pendingNoteOffs.end())
        return;

    // Copied before erase, because erasing invalidates the iterator.
    const auto released = *pending;
    pendingNoteOffs.erase (pending);
    // Released with the same velocity it was played with.
    keyboardState.noteOff (soundRequestChannel, released.key, released.velocity);
}

//==============================================================================
namespace
{
    // The fixed window size. The browser and the overlay take all but the bottom strip, where the
    // keyboard and the button sit side by side.
    constexpr int editorWidth = 500;
    constexpr int editorHeight = 1000;
    constexpr int stripHeight = 100;
    // The bottom-right 100 x 100 square of the 500 x 1000 window, to the right of the keyboard's
    // 400 pixels.
    const juce::Rectangle<int> supportButtonBounds { 400, 900, 100, 100 };

    /** The DOM key code that a game key sends, or 0 for the ball key and other notes. */
    int gameKeyCode (int midiNoteNumber)
    {
        switch (midiNoteNumber)
        {
            case 60: return 65;   // player 1: A
            case 62: return 68;   // player 1: D
            case 72: return 37;   // player 2: left arrow
            case 74: return 39;   // player 2: right arrow
            default: return 0;
        }
    }

    // Not a game key: its note-on makes forwardNoteOnToGame call the game's onMouseDown, and its
    // note-off sends nothing.
    constexpr int ballKey = 67;

    // Builds a script that calls the game object's handler with an event whose preventDefault does
    // nothing. It does nothing while s_oGame is unset. Example: keyDownKeyBoard with 65 gives
    // "s_oGame.keyDownKeyBoard({preventDefault:function(){}, keyCode:65})".
    juce::String keyboardEventCall (const char* handler, int keyCode)
    {
        return juce::String ("javascript:if(s_oGame) s_oGame.") + handler
               + "({preventDefault:function(){}, keyCode:" + juce::String (keyCode) + "})";
    }

    juce::Image embeddedImage (const char* data, int size)
    {
        // ImageCache can return a cached image for the same data, so the repaint each second need
        // not decode it again.
        return juce::ImageCache::getFromMemory (data, size);
    }
}

//==============================================================================
QuorzelAudioProcessorEditor::QuorzelAudioProcessorEditor (QuorzelAudioProcessor& processor)
    : AudioProcessorEditor (processor),
      audioProcessor (processor),
      noteQueue ([this] (KeyboardNoteQueue::Note note)
                 {
                     // Each note carries a SafePointer, so the static forwarders skip it once the
                     // editor is gone.
                     const juce::Component::SafePointer<QuorzelAudioProcessorEditor> editor (this);

                     if (note.isNoteOn)
                         forwardNoteOnToGame (editor, note.number);
                     else
                         forwardNoteOffToGame (editor, note.number);
                 })
{
    // The two callbacks hold a SafePointer, so a network error or a click that arrives after the
    // editor is gone does nothing.
    const juce::Component::SafePointer<QuorzelAudioProcessorEditor> safeThis (this);

    auto onBrowserNetworkError = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->showOfflineAlert();
    };

    auto onOfflineAlertClick = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->reloadGame();
    };

    // Given the processor's keyboard state, so sounds the page requests light up on the strip and
    // also reach this editor's own listener, just like played notes.
    browser = std::make_unique<QuorzelWebBrowser> (onBrowserNetworkError, audioProcessor.keyboardState);
    addAndMakeVisible (*browser, -1);
    browser->setName ("new component");

    keyboard = std::make_unique<ColouredMidiKeyboardComponent> (audioProcessor.keyboardState,
                                                                juce::MidiKeyboardComponent::horizontalKeyboard);
    addAndMakeVisible (*keyboard, -1);
    keyboard->setName ("new component");

    supportButton = std::make_unique<juce::ImageButton> ("new button");
    addAndMakeVisible (*supportButton, -1);
    supportButton->addListener (this);

    const auto normalImage = embeddedImage (embeddedResources::insertcoinnormal_png, embeddedResources::insertcoinnormal_pngSize);
    const auto downImage = embeddedImage (embeddedResources::insertcoindown_png, embeddedResources::insertcoindown_pngSize);
    supportButton->setImages (false, true, true,
                              normalImage, 1.0f, juce::Colour(),
                              downImage, 1.0f, juce::Colour(),
                              downImage, 1.0f, juce::Colour(),
                              0.0f);
    supportButton->setBounds (supportButtonBounds);

    // Added after the browser, so it lies on top in the same bounds; it starts hidden.
    offlineAlert = std::make_unique<OfflineAlert> (onOfflineAlertClick);
    addAndMakeVisible (*offlineAlert, -1);
    offlineAlert->setVisible (false);

    // The loading page is written first; showGamePage below then loads the game address.
    browser->loadHTML (juce::String::fromUTF8 (loadingPage, loadingPageSize));

    supportButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // From this point, notes from any thread reach handleNoteOn and handleNoteOff.
    audioProcessor.keyboardState.addListener (this);

    // Notes 48 to 83 span three octaves, which hold 21 white keys.
    keyboard->setAvailableRange (48, 83);

    showGamePage();

    // setSize calls resized, which gives the keyboard its 400-pixel width; that width is read on
    // the next line, giving about 19 pixels per key.
    setSize (editorWidth, editorHeight);

    // Set once: the 21 white keys of notes 48 to 83 fill the 400 pixels of the strip.
    keyboard->setKeyWidth ((float) keyboard->getWidth() / 21.0f);

    // Tints player 1's keys red, player 2's keys green and the ball key blue, matching
    // gameKeyCode.
    keyboard->setOverlayColour (60, juce::Colours::crimson.withAlpha (0.25f));
    keyboard->setOverlayColour (62, juce::Colours::crimson.withAlpha (0.25f));
    keyboard->setOverlayColour (72, juce::Colours::yellowgreen.withAlpha (0.25f));
    keyboard->setOverlayColour (74, juce::Colours::yellowgreen.withAlpha (0.25f));
    keyboard->setOverlayColour (ballKey, juce::Colours::darkblue.withAlpha (0.25f));

    keyboard->setWhiteNoteText (60, "P1");
    keyboard->setWhiteNoteText (72, "P2");
    keyboard->setWhiteNoteText (ballKey, "BALL");

    keyboard->setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour (0xffdf9bec));
    keyboard->setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour (0xff6ab1fc));

    // One tick a second toggles the support button's blink.
    startTimerHz (1);
}

QuorzelAudioProcessorEditor::~QuorzelAudioProcessorEditor()
{
    // First of all: once this returns, no note of the audio thread reaches this editor.
    audioProcessor.keyboardState.removeListener (this);

    // The browser is deleted while the keyboard strip still exists, so the strip still sees the
    // note-offs the browser's destructor sends.
    browser.reset();
    keyboard.reset();
    supportButton.reset();
    offlineAlert.reset();
}

//==============================================================================
void QuorzelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void QuorzelAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Draws the pressed image over the button on every other tick, which makes it blink. Nothing
    // is drawn once the button has been reset.
    if (! blinkOn || supportButton == nullptr)
        return;

    g.drawImage (embeddedImage (embeddedResources::insertcoindown_png, embeddedResources::insertcoindown_pngSize),
                 supportButton->getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
}

void QuorzelAudioProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // With a 500 x 1000 window, the browser and the overlay both get 500 x 900 at the top, so the
    // overlay covers the page exactly, and the keyboard gets 400 x 100 at y 900.
    browser->setBounds (0, 0, w, h - stripHeight);
    keyboard->setBounds (0, h - stripHeight, w - 100, stripHeight);
    offlineAlert->setBounds (0, 0, w, h - stripHeight);
}

void QuorzelAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == supportButton.get())
        openInDefaultBrowser (supportPageUrl);
}

//==============================================================================
void QuorzelAudioProcessorEditor::handleNoteOn (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    // Often the audio thread: only queue the note, the page is called on the message thread.
    // A post per note (callAsync) would allocate there.
    noteQueue.push ({ midiNoteNumber, true });
}

void QuorzelAudioProcessorEditor::handleNoteOff (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    noteQueue.push ({ midiNoteNumber, false });
}

void QuorzelAudioProcessorEditor::forwardNoteOnToGame (juce::Component::SafePointer<QuorzelAudioProcessorEditor> editor,
                                                       int midiNoteNumber)
{
    // The editor or its view may already be gone by the time the queue hands the note on.
    if (editor == nullptr || editor->browser == nullptr)
        return;

    // A game key sends a key-down, the ball key calls onMouseDown, and other notes are ignored.
    // Example: note 72 gives keyDownKeyBoard with key code 37.
    if (const auto keyCode = gameKeyCode (midiNoteNumber); keyCode != 0)
        editor->browser->goToURL (keyboardEventCall ("keyDownKeyBoard", keyCode));
    else if (midiNoteNumber == ballKey)
        editor->browser->goToURL ("javascript:if(s_oGame) s_oGame.onMouseDown()");
}

void QuorzelAudioProcessorEditor::forwardNoteOffToGame (juce::Component::SafePointer<QuorzelAudioProcessorEditor> editor,
                                                        int midiNoteNumber)
{
    if (editor == nullptr || editor->browser == nullptr)
        return;

    // Only game keys send a key-up; releasing the ball key sends nothing.
    if (const auto keyCode = gameKeyCode (midiNoteNumber); keyCode != 0)
        editor->browser->goToURL (keyboardEventCall ("keyUpKeyBoard", keyCode));
}

void QuorzelAudioProcessorEditor::timerCallback()
{
    if (supportButton == nullptr)
        return;

    // Flipped each second, so the pressed image shows for one second and is gone the next; only
    // the button's area is repainted.
    blinkOn = ! blinkOn;
    repaint (supportButton->getBounds());
}

//==============================================================================
void QuorzelAudioProcessorEditor::showOfflineAlert()
{
    // Both are null once the destructor has reset them.
    if (browser == nullptr || offlineAlert == nullptr)
        return;

    // The view is hidden, not deleted, so it stays alive under the overlay.
    browser->setVisible (false);
    offlineAlert->setVisible (true);
}

void QuorzelAudioProcessorEditor::reloadGame()
{
    if (browser == nullptr || offlineAlert == nullptr)
        return;

    offlineAlert->setVisible (false);
    // The loading page comes first and then the game address, in the same order as in the
    // constructor.
    browser->loadHTML (juce::String::fromUTF8 (loadingPage, loadingPageSize));
    showGamePage();
}

void QuorzelAudioProcessorEditor::showGamePage()
{
    // The overlay is hidden and the view shown before navigating, so a network error during this
    // load can bring the overlay back.
    offlineAlert->setVisible (false);
    browser->setVisible (true);
    browser->goToURL (gamePageUrl);
}
