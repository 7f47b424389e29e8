#include "WebViewComponent.h"

#include "HelperProcess.h"
#include "Message.h"
#include "MessageChannel.h"

#include <dlfcn.h>
#include <link.h>
#include <poll.h>

namespace webview
{

namespace
{
    // Long enough for a cold start of WebKit on a busy machine; short enough that a
    // helper stuck before showing its window is noticed.
    constexpr int startTimeoutMs = 15000;

    // The socket is drained as data arrives, so a send waits only while the helper is
    // not reading at all.
    constexpr int sendTimeoutMs = 250;

    // The helper ends within milliseconds of seeing its socket close.
    constexpr int exitGraceMs = 500;

    // Addresses kept for a helper that has not started yet: a host may feed a view that it
    // never shows.
    constexpr std::size_t maxAddressesBeforeStart = 1000;

    constexpr auto blankPage = "about:blank";

    bool isJavascriptAddress (const juce::String& url)
    {
        return url.trimStart().startsWithIgnoreCase ("javascript:");
    }

    juce::String toJuceString (const std::string& s)
    {
        return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size()));
    }

    std::string toStdString (const juce::String& s)
    {
        return s.toStdString();
    }
}

//==============================================================================
WebViewComponent::WebViewComponent (bool unloadWhenHidden)
    : WebViewComponent (unloadWhenHidden, getDefaultHelperExecutable())
{
}

WebViewComponent::WebViewComponent (bool unloadWhenHidden, const juce::File& helperExecutableToUse)
    : juce::ComponentMovementWatcher (this),
      unloadPageWhenHidden (unloadWhenHidden),
      helperExecutable (helperExecutableToUse)
{
    setOpaque (true);
    followScreenState();
}

WebViewComponent::~WebViewComponent()
{
    cancelPendingUpdate();
    shutDownHelper();
}

//==============================================================================
void WebViewComponent::goToURL (const juce::String& url,
                                const juce::StringArray* headers,
                                [[maybe_unused]] const juce::MemoryBlock* postData)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isJavascriptAddress (url))
    {
        // A script for the page that was unloaded has nothing to run in.
        if (! pageUnloaded)
            sendAddress (url, nullptr);

        return;
    }

    // A helper that died is replaced: this address is the new one's first. One that could not
    // start is tried again for each page: it may be there by now, and if not, the page fails
    // like one that cannot be reached. The blank page has nothing to reach; it only goes with
    // the next start.
    helperFailed = false;

    if (url != blankPage)
        helperCannotStart = false;

    if (pageUnloaded)
    {
        pageToRestore = url;
        return;
    }

    currentPage = url;
    sendAddress (url, headers);
    followScreenState();
}

void WebViewComponent::stop()       { sendToHelper (Message (Message::Type::stop)); }
void WebViewComponent::goBack()     { sendToHelper (Message (Message::Type::goBack)); }
void WebViewComponent::goForward()  { sendToHelper (Message (Message::Type::goForward)); }
void WebViewComponent::refresh()    { sendToHelper (Message (Message::Type::refresh)); }

//==============================================================================
bool WebViewComponent::pageAboutToLoad (const juce::String&)          { return true; }
void WebViewComponent::pageFinishedLoading (const juce::String&)      {}
bool WebViewComponent::pageLoadHadNetworkError (const juce::String&)  { return true; }
void WebViewComponent::windowCloseRequest()                           {}
void WebViewComponent::newWindowAttemptingToLoad (const juce::String&) {}

//==============================================================================
juce::File WebViewComponent::getDefaultHelperExecutable()
{
    // The helper is installed beside the plug-in (or program) that holds this code, so
    // look up the module that holds this very function.
    Dl_info info {};
    link_map* module = nullptr;
    juce::File moduleFile;

    if (dladdr1 (reinterpret_cast<void*> (&WebViewComponent::getDefaultHelperExecutable),
                 &info, reinterpret_cast<void**> (&module), RTLD_DL_LINKMAP) != 0
         && module != nullptr && module->l_name != nullptr && module->l_name[0] != 0)
    {
        moduleFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (module->l_name));
    }
    else
    {
        // The main program has an empty name in the link map.
        moduleFile = juce::File ("/proc/self/exe").getLinkedTarget();
    }

    return moduleFile.getSiblingFile (helperExecutableName);
}

//==============================================================================
void WebViewComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void WebViewComponent::resized()
{
    if (embeddedView != nullptr)
        embeddedView->setBounds (getLocalBounds());
}

void WebViewComponent::parentHierarchyChanged()
{
    followScreenState();
}

void WebViewComponent::visibilityChanged()
{
    followScreenState();
}

void WebViewComponent::componentMovedOrResized (bool, bool)
{
    // The embedded window follows its component by itself.
}

void WebViewComponent::componentPeerChanged()
{
    followScreenState();
}

void WebViewComponent::componentVisibilityChanged()
{
    followScreenState();
}

//==============================================================================
void WebViewComponent::followScreenState()
{
    // On screen: this view and every parent visible, on a peer (a minimised window counts:
    // its embedded window goes with it).
    auto onScreen = getPeer() != nullptr;

    for (juce::Component* c = this; c != nullptr && onScreen; c = c->getParentComponent())
        onScreen = c->isVisible();

    if (onScreen && helper == nullptr && ! helperFailed && ! helperCannotStart)
        startHelper();

    if (embeddedView != nullptr)
    {
        // juce::XEmbedComponent keeps its window mapped for as long as it is on a peer, hidden
        // or not, above everything painted here: only leaving the peer takes the window off
        // the screen, and coming back puts it at its bounds again.
        const auto attached = embeddedView->getParentComponent() == this;

        if (onScreen && ! attached)
        {
            embeddedView->setBounds (getLocalBounds());
            addAndMakeVisible (*embeddedView);
        }
        else if (! onScreen && attached)
        {
            removeChildComponent (embeddedView.get());
        }
    }

    unloadOrRestorePage (onScreen);
}

void WebViewComponent::startHelper()
{
    helper = std::make_unique<HelperProcess> (helperExecutable);

    if (! helper->hasStarted())
    {
        failStart (helper->getStartError());
        return;
    }

    channel = std::make_unique<MessageChannel> (helper->takeSocket());

    // Read on the message thread, and only when data is waiting: nothing here can
    // block on the helper.
    juce::LinuxEventLoop::registerFdCallback (channel->getSocket(),
                                              [this] (int) { handleHelperInput(); },
                                              POLLIN | POLLHUP | POLLERR);
    startTimer (startTimeoutMs);

    // What was asked before the helper existed, in order; it reads it once its window is up.
    for (auto& queued : std::exchange (addressesBeforeStart, {}))
        sendAddress (queued.url, &queued.headers);
}

void WebViewComponent::sendAddress (const juce::String& url, const juce::StringArray* headers)
{
    if (channel == nullptr)
    {
        // A script runs in the page of the load before it: with none kept, it has no page.
        if ((isJavascriptAddress (url) && addressesBeforeStart.empty())
            || addressesBeforeStart.size() >= maxAddressesBeforeStart)
            return;

        addressesBeforeStart.push_back ({ url, headers != nullptr ? *headers : juce::StringArray() });
        return;
    }

    Message m (Message::Type::goToUrl);
    m.url = toStdString (url);

    if (headers != nullptr)
        for (auto& header : *headers)
            m.lines.push_back (toStdString (header));

    sendToHelper (m);
}

void WebViewComponent::sendToHelper (const Message& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (helperFailed || channel == nullptr)
        return;

    if (channel->send (message, sendTimeoutMs))
        return;

    // A helper that has gone may have said why before it went: that reason is the one to report.
    juce::Component::SafePointer<WebViewComponent> self (this);
    handleHelperInput();

    if (self != nullptr && ! helperFailed)
        failHelper ("The web view stopped responding");
}

void WebViewComponent::handleHelperInput()
{
    if (channel == nullptr)
        return;

    std::vector<Message> messages;
    const auto state = channel->receive (messages);
    juce::Component::SafePointer<WebViewComponent> self (this);

    for (auto& message : messages)
    {
        handleMessage (message);

        // A callback may have deleted this view or the helper may have failed.
        if (self == nullptr || helperFailed)
            return;
    }

    if (state == MessageChannel::State::closed)
        failHelper ("The web view ended unexpectedly");
    else if (state == MessageChannel::State::broken)
        failHelper ("The web view sent a malformed message");
}

void WebViewComponent::handleMessage (const Message& message)
{
    const auto url = toJuceString (message.url);

    switch (message.type)
    {
        case Message::Type::ready:
            // X window ids are 29 bits; anything else is not a window of the helper's.
            if (embeddedView != nullptr || message.id == 0 || message.id > 0x1fffffff)
                failHelper ("The web view sent a malformed message");
            else
                attachHelperWindow (static_cast<unsigned long> (message.id));
            break;

        case Message::Type::startFailed:
            failStart (toJuceString (message.text));
            break;

        case Message::Type::aboutToLoad:
        {
            juce::Component::SafePointer<WebViewComponent> self (this);
            Message answer (Message::Type::decision);
            answer.id = message.id;
            answer.flag = pageAboutToLoad (url);

            if (self != nullptr)
                sendToHelper (answer);

            break;
        }

        case Message::Type::pageFinished:
            if (! pageUnloaded)
                currentPage = url;

            pageFinishedLoading (url);
            break;

        case Message::Type::networkError:
        {
            juce::Component::SafePointer<WebViewComponent> self (this);

            if (pageLoadHadNetworkError (toJuceString (message.text)) && self != nullptr)
            {
                Message showPage (Message::Type::showErrorPage);
                showPage.url = message.url;
                showPage.text = message.text;
                sendToHelper (showPage);
            }

            break;
        }

        case Message::Type::newWindow:
            newWindowAttemptingToLoad (url);
            break;

        case Message::Type::closeRequest:
            windowCloseRequest();
            break;

        case Message::Type::goToUrl:
        case Message::Type::stop:
        case Message::Type::goBack:
        case Message::Type::goForward:
        case Message::Type::refresh:
        case Message::Type::decision:
        case Message::Type::showErrorPage:
        default:
            failHelper ("The web view sent a malformed message");
            break;
    }
}

void WebViewComponent::attachHelperWindow (unsigned long windowId)
{
    stopTimer();
    embeddedView = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
    followScreenState();
}

void WebViewComponent::failStart (const juce::String& reason)
{
    // The addresses given for this start failed with it; the next page tries again.
    helperCannotStart = true;
    addressesBeforeStart.clear();
    failHelper ("The web view could not start: " + reason);
}

void WebViewComponent::failHelper (const juce::String& reason)
{
    if (helperFailed)
        return;

    helperFailed = true;
    failureText = reason;

    const auto howItEnded = shutDownHelper();

    if (howItEnded.isNotEmpty() && ! reason.startsWith ("The web view could not start"))
        failureText << " (" << howItEnded << ")";

    // Reported later, never from inside the call that found it (a call of the owner's).
    triggerAsyncUpdate();
}

juce::String WebViewComponent::shutDownHelper()
{
    stopTimer();
    embeddedView.reset();

    if (channel != nullptr)
    {
        juce::LinuxEventLoop::unregisterFdCallback (channel->getSocket());
        channel.reset(); // the helper sees its socket close and quits
    }

    juce::String howItEnded;

    if (helper != nullptr && helper->hasStarted())
        howItEnded = helper->finish (exitGraceMs);

    helper.reset();
    return howItEnded;
}

void WebViewComponent::unloadOrRestorePage (bool showing)
{
    if (! unloadPageWhenHidden || helperFailed || helperCannotStart)
        return;

    if (! showing && ! pageUnloaded)
    {
        pageUnloaded = true;
        pageToRestore = currentPage;

        if (currentPage.isNotEmpty())
            sendAddress (blankPage, nullptr);
    }
    else if (showing && pageUnloaded)
    {
        pageUnloaded = false;

        if (auto page = std::exchange (pageToRestore, {}); page.isNotEmpty())
            goToURL (page);
    }
}

void WebViewComponent::timerCallback()
{
    failHelper ("The web view did not start in time");
}

void WebViewComponent::handleAsyncUpdate()
{
    if (failureText.isNotEmpty())
        pageLoadHadNetworkError (std::exchange (failureText, {}));
}

} // namespace webview
