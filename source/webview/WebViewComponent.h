#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

namespace webview
{

class HelperProcess;
class MessageChannel;
class Message;

//==============================================================================
/**
    A web view for Linux that can neither freeze nor crash its host.

    WebKitGTK runs in a helper executable of its own (started with exec, never a bare
    fork of the host); its window is embedded here with XEmbed, and the two sides talk
    through framed messages on a socket that the message thread only ever reads when
    data is waiting. The interface mirrors juce::WebBrowserComponent, so a class that
    derives from it overrides the same callbacks.

    All callbacks arrive on the message thread. pageAboutToLoad() is answered
    synchronously: the helper holds the navigation until the answer comes back (for
    fragment-only navigations too) and cancels it if no answer arrives in time.

    The helper starts when the view is first on screen (showing, with a peer): a view that is
    only created, as hosts do to ask for the window's size, starts no process. Addresses
    given before then are kept, in order, for the helper. While the view is not on screen
    (hidden, a parent hidden, or off its peer) the helper's window is taken off the screen
    too, and comes back at the view's bounds when the view shows again.

    A helper that cannot start (no display, missing or broken file) is reported through
    pageLoadHadNetworkError(), once for each start. It is not started again by itself: each
    later goToURL() of a page tries once more, and the page fails the same way as long as the
    helper cannot start ("about:blank" does not try; it goes with the next start). A helper
    that dies (killed, or its page's process ended) is reported once too, and the next
    goToURL() starts a new one.

    The helper is looked up beside the module (plug-in or executable) that holds this
    class: see getDefaultHelperExecutable().
*/
class WebViewComponent : public juce::Component,
                         private juce::Timer,
                         private juce::AsyncUpdater,
                         private juce::ComponentMovementWatcher
{
public:
    //==============================================================================
    /** Creates the view; its helper, from the default location, starts once it is on screen.

        With unloadPageWhenHidden, hiding the view replaces its page by "about:blank"
        (so a hidden page uses no processor time nor plays sound) and showing it again
        loads the page it had.
    */
    explicit WebViewComponent (bool unloadPageWhenHidden = true);

    /** Creates the view with a helper executable of the caller's choice (tests). */
    WebViewComponent (bool unloadPageWhenHidden, const juce::File& helperExecutable);

    /** Ends the helper (bounded wait, then killed) and reaps it. */
    ~WebViewComponent() override;

    //==============================================================================
    /** Sends the view to an address.

        A "javascript:" address runs in the current page; the caller passes the whole
        address, with %XX escapes as in any address. The script's value is not used.
        After a helper has died or could not start, an address other than a script or
        "about:blank" starts a new one (once the view is on screen) that begins with this
        address; one that cannot start either is reported for it through
        pageLoadHadNetworkError().

        Addresses are taken in order: a script that follows an address of another kind
        waits until that load has ended (at most 10 s), so that it runs in the new page
        (that is how a document is written into a fresh "about:blank"); scripts run one
        at a time; and a load that follows a waiting script waits for it. While the page
        is unloaded (hidden, see the constructor) scripts are dropped, and other
        addresses are kept for when it is shown. Before the helper has started, a script
        with no address before it to run in is dropped too.

        @param headers   optional "Name: Value" lines added to the request (http and
                         https addresses only; lines with line breaks are dropped)
        @param postData  accepted for juce::WebBrowserComponent compatibility; WebKitGTK
                         offers no way to post a body with a navigation, so it is ignored
    */
    void goToURL (const juce::String& url,
                  const juce::StringArray* headers = nullptr,
                  const juce::MemoryBlock* postData = nullptr);

    /** Stops the current page loading. */
    void stop();

    /** Sends the view back one page. */
    void goBack();

    /** Sends the view forward one page. */
    void goForward();

    /** Reloads the current page. */
    void refresh();

    //==============================================================================
    /** Called before each navigation (links, script, fragment-only changes, frames and
        goToURL addresses other than "javascript:"). Return true to let it go ahead,
        false to cancel it; the page keeps running either way. The helper holds the
        navigation until the answer arrives and cancels it after 5 s without one.

        WebKit applies a fragment-only change made by script (location.hash = ...)
        without waiting for the answer, so false cannot undo that one.
    */
    virtual bool pageAboutToLoad (const juce::String& newURL);

    /** Called when a page has finished loading (not after a failed load). */
    virtual void pageFinishedLoading (const juce::String& url);

    /** Called when a page could not be loaded, once for each try of a helper that could
        not start, and once when the helper ended unexpectedly. Return true to show the
        view's own error page, false to keep the view as it is (the return value is ignored
        for helper failures).
    */
    virtual bool pageLoadHadNetworkError (const juce::String& errorInfo);

    /** Called when a script asks for the window to be closed. */
    virtual void windowCloseRequest();

    /** Called when the page tries to open a new window (window.open, target="_blank").
        No window is opened; load the address here with goToURL() if wanted.
    */
    virtual void newWindowAttemptingToLoad (const juce::String& newURL);

    //==============================================================================
    /** The helper expected beside the module holding this class. */
    static juce::File getDefaultHelperExecutable();

    /** File name of the helper executable. */
    static constexpr const char* helperExecutableName = "quorzel-webview-helper";

    //==============================================================================
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void parentHierarchyChanged() override;
    /** @internal */
    void visibilityChanged() override;

private:
    //==============================================================================
    struct QueuedAddress
    {
        juce::String url;
        juce::StringArray headers;
    };

    void followScreenState();
    void startHelper();
    void sendAddress (const juce::String& url, const juce::StringArray* headers);
    void sendToHelper (const Message&);
    void handleHelperInput();
    void handleMessage (const Message&);
    void attachHelperWindow (unsigned long windowId);
    void failStart (const juce::String& reason);
    void failHelper (const juce::String& reason);
    juce::String shutDownHelper();
    void unloadOrRestorePage (bool showing);

    void timerCallback() override;
    void handleAsyncUpdate() override;
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;

    //==============================================================================
    const bool unloadPageWhenHidden;
    const juce::File helperExecutable;
    std::unique_ptr<HelperProcess> helper;
    std::unique_ptr<MessageChannel> channel;
    std::unique_ptr<juce::XEmbedComponent> embeddedView;
    std::vector<QueuedAddress> addressesBeforeStart;
    bool helperFailed = false, helperCannotStart = false;
    juce::String failureText; // a failure not reported yet
    juce::String currentPage, pageToRestore;
    bool pageUnloaded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebViewComponent)
};

} // namespace webview
