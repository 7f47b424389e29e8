#include "WebViewHelper.h"

#include <cstdio>
#include <utility>
#include <unistd.h>

namespace webview
{

namespace
{
    // How long a navigation waits for the parent's answer before it is cancelled.
    constexpr auto decisionTimeout = std::chrono::seconds (5);

    // A parent that takes no message for this long is taken to be gone.
    constexpr int sendTimeoutMs = 2000;

    // Scripts wait at most this long for the load before them, a script at most this long for
    // its end, and so many addresses at most wait in line.
    constexpr auto scriptHoldTimeout = std::chrono::seconds (10);
    constexpr auto scriptRunTimeout = std::chrono::seconds (5);
    constexpr std::size_t maxQueuedAddresses = 1000;

    // How the helper ends when WebKit's page process has gone.
    constexpr int pageProcessEndedStatus = 3;

    /** The script of a javascript: address, its %XX escapes decoded as a browser does;
        a '%' that starts no escape stays as it is.
    */
    std::string scriptOf (const std::string& url)
    {
        const auto start = url.find_first_not_of (" \t\n\r") + 11;
        std::string script;

        for (auto i = start; i < url.size(); ++i)
        {
            if (url[i] == '%' && i + 2 < url.size() && g_ascii_isxdigit (url[i + 1]) && g_ascii_isxdigit (url[i + 2]))
            {
                script += static_cast<char> (g_ascii_xdigit_value (url[i + 1]) * 16 + g_ascii_xdigit_value (url[i + 2]));
                i += 2;
            }
            else
            {
                script += url[i];
            }
        }

        return script;
    }

    bool isJavascriptAddress (const std::string& url)
    {
        const auto start = url.find_first_not_of (" \t\n\r");
        return start != std::string::npos
            && g_ascii_strncasecmp (url.c_str() + start, "javascript:", 11) == 0;
    }

    std::string withoutFragment (const std::string& uri)
    {
        return uri.substr (0, uri.find ('#'));
    }

    std::string trim (const std::string& s)
    {
        const auto first = s.find_first_not_of (" \t");

        if (first == std::string::npos)
            return {};

        return s.substr (first, s.find_last_not_of (" \t") - first + 1);
    }

    std::string escapeHtml (const std::string& s)
    {
        std::string out;

        for (auto c : s)
        {
            switch (c)
            {
                case '&':  out += "&amp;";  break;
                case '<':  out += "&lt;";   break;
                case '>':  out += "&gt;";   break;
                case '"':  out += "&quot;"; break;
                case '\'': out += "&#39;";  break;
                default:   out += c;        break;
            }
        }

        return out;
    }

    bool isCancellation (const GError* error)
    {
        // Not failures of the page: a newer load replaced it, or the parent refused it.
        return error != nullptr
            && ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
                || (error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
                || (error->domain == WEBKIT_PLUGIN_ERROR && error->code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD));
    }
}

//==============================================================================
WebViewHelper::WebViewHelper (MessageChannel& channelToUse) : channel (channelToUse)
{
    auto* settings = webkit_settings_new();
    // GL in a plug-in host's display is a gamble; the game needs none of it.
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // No window is ever opened: every attempt goes to the parent, which decides.
    webkit_settings_set_javascript_can_open_windows_automatically (settings, TRUE);

    view = WEBKIT_WEB_VIEW (webkit_web_view_new_with_settings (settings));
    g_object_unref (settings);

    plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));

    g_signal_connect (view, "decide-policy", G_CALLBACK (decidePolicyCallback), this);
    g_signal_connect (view, "load-changed", G_CALLBACK (loadChangedCallback), this);
    g_signal_connect (view, "load-failed", G_CALLBACK (loadFailedCallback), this);
    g_signal_connect (view, "close", G_CALLBACK (closeCallback), this);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (webProcessTerminatedCallback), this);
    g_signal_connect (view, "create", G_CALLBACK (createCallback), this);
}

WebViewHelper::~WebViewHelper()
{
    if (inputSource != 0)
        g_source_remove (inputSource);

    if (decisionTimer != 0)
        g_source_remove (decisionTimer);

    for (auto& [id, pending] : pendingDecisions)
    {
        webkit_policy_decision_ignore (pending.decision);
        g_object_unref (pending.decision);
    }

    gtk_widget_destroy (plug);
}

int WebViewHelper::run()
{
    gtk_widget_show_all (plug);

    Message ready (Message::Type::ready);
    ready.id = static_cast<std::uint64_t> (gtk_plug_get_id (GTK_PLUG (plug)));
    send (ready);

    inputSource = g_unix_fd_add (channel.getSocket(),
                                 static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 parentInputCallback, this);
    decisionTimer = g_timeout_add (250, decisionTimerCallback, this);

    // Commands the parent sent before the window existed are already waiting.
    handleParentInput();

    gtk_main();
    return 0;
}

//==============================================================================
void WebViewHelper::send (const Message& message)
{
    if (! channel.send (message, sendTimeoutMs))
        quit();
}

void WebViewHelper::quit()
{
    // Nothing of WebKit's teardown is worth waiting for: its processes end when their
    // connection to this one closes.
    std::fflush (stderr);
    _exit (0);
}

void WebViewHelper::handleParentInput()
{
    std::vector<Message> messages;
    const auto state = channel.receive (messages);

    for (auto& message : messages)
        handleMessage (message);

    if (state != MessageChannel::State::open)
        quit();
}

void WebViewHelper::handleMessage (const Message& message)
{
    switch (message.type)
    {
        case Message::Type::goToUrl:        loadAddress (message.url, message.lines); break;
        case Message::Type::stop:           webkit_web_view_stop_loading (view); break;
        case Message::Type::goBack:         webkit_web_view_go_back (view); break;
        case Message::Type::goForward:      webkit_web_view_go_forward (view); break;
        case Message::Type::refresh:        webkit_web_view_reload (view); break;
        case Message::Type::decision:       answerDecision (message.id, message.flag); break;
        case Message::Type::showErrorPage:  showErrorPage (message.url, message.text); break;

        case Message::Type::ready:
        case Message::Type::startFailed:
        case Message::Type::aboutToLoad:
        case Message::Type::pageFinished:
        case Message::Type::networkError:
        case Message::Type::newWindow:
        case Message::Type::closeRequest:
        default:
            std::fprintf (stderr, "quorzel-webview-helper: unexpected message %d\n", static_cast<int> (message.type));
            break;
    }
}

void WebViewHelper::loadAddress (const std::string& url, const std::vector<std::string>& headers)
{
    // Addresses keep their order: a script runs in the page of the load before it (and only
    // after the script before it has ended, as WebKit's page process does not survive
    // overlapping javascript: loads), and a load after a waiting script waits for it in turn.
    const auto isScript = isJavascriptAddress (url);

    if (scriptRunning || ! queuedAddresses.empty() || (isScript && parentLoad.stage != ParentLoad::Stage::none))
    {
        if (queuedAddresses.size() < maxQueuedAddresses)
            queuedAddresses.push_back ({ url, headers });

        return;
    }

    if (isScript)
        runScript (url);
    else
        startLoad (url, headers);
}

void WebViewHelper::startLoad (const std::string& url, const std::vector<std::string>& headers)
{
    parentLoad = {};
    parentLoad.stage = ParentLoad::Stage::awaitingPolicy;
    parentLoad.deadline = std::chrono::steady_clock::now() + scriptHoldTimeout;

    if (headers.empty())
    {
        webkit_web_view_load_uri (view, url.c_str());
        return;
    }

    auto* request = webkit_uri_request_new (url.c_str());

    if (auto* httpHeaders = webkit_uri_request_get_http_headers (request))
    {
        for (auto& line : headers)
        {
            const auto colon = line.find (':');

            if (colon == std::string::npos || line.find_first_of ("\r\n") != std::string::npos)
                continue;

            const auto name = trim (line.substr (0, colon));

            if (! name.empty())
                soup_message_headers_append (httpHeaders, name.c_str(), trim (line.substr (colon + 1)).c_str());
        }
    }

    webkit_web_view_load_request (view, request);
    g_object_unref (request);
}

void WebViewHelper::showErrorPage (const std::string& failedUrl, const std::string& error)
{
    const auto html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Error</title></head>"
                      "<body><h3>The page could not be loaded.</h3><p>" + escapeHtml (error) + "</p></body></html>";

    webkit_web_view_load_alternate_html (view, html.c_str(), failedUrl.c_str(), nullptr);
}

void WebViewHelper::answerDecision (std::uint64_t id, bool allow)
{
    const auto found = pendingDecisions.find (id);

    if (found == pendingDecisions.end())
        return; // already cancelled for want of an answer

    auto* decision = found->second.decision;
    pendingDecisions.erase (found);

    if (allow)
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);

    g_object_unref (decision);
    decisionMade (id, allow);
}

void WebViewHelper::decisionMade (std::uint64_t id, bool allowed)
{
    if (parentLoad.stage != ParentLoad::Stage::awaitingAnswer || parentLoad.decisionId != id)
        return;

    // A refused load never starts, and a fragment-only one never reports an end.
    const auto* current = webkit_web_view_get_uri (view);
    const auto sameDocument = current != nullptr
                           && parentLoad.uri.find ('#') != std::string::npos
                           && withoutFragment (parentLoad.uri) == withoutFragment (current);

    if (! allowed || sameDocument || parentLoad.endedBeforeAnswer)
        endParentLoad();
    else
        parentLoad.stage = ParentLoad::Stage::loading;
}

void WebViewHelper::cancelOverdueDecisions()
{
    const auto now = std::chrono::steady_clock::now();

    for (auto it = pendingDecisions.begin(); it != pendingDecisions.end();)
    {
        if (it->second.deadline <= now)
        {
            const auto id = it->first;
            webkit_policy_decision_ignore (it->second.decision);
            g_object_unref (it->second.decision);
            it = pendingDecisions.erase (it);
            decisionMade (id, false);
        }
        else
        {
            ++it;
        }
    }

    if (parentLoad.stage != ParentLoad::Stage::none && parentLoad.deadline <= now)
        endParentLoad();

    // A script that never ends (an endless loop in the page) must not hold the line for ever.
    if (scriptRunning && scriptDeadline <= now)
        scriptEnded();
}

void WebViewHelper::runScript (const std::string& url)
{
    // Evaluated like a javascript: address in the current page; its value is not used.
    const auto script = scriptOf (url);
    scriptRunning = true;
    scriptDeadline = std::chrono::steady_clock::now() + scriptRunTimeout;
    webkit_web_view_evaluate_javascript (view, script.c_str(), static_cast<gssize> (script.size()),
                                         nullptr, nullptr, nullptr, scriptEvaluatedCallback, this);
}

void WebViewHelper::scriptEnded()
{
    scriptRunning = false;
    runQueuedAddresses();
}

void WebViewHelper::endParentLoad()
{
    parentLoad = {};
    runQueuedAddresses();
}

void WebViewHelper::runQueuedAddresses()
{
    while (! queuedAddresses.empty() && ! scriptRunning)
    {
        const auto isScript = isJavascriptAddress (queuedAddresses.front().url);

        if (isScript && parentLoad.stage != ParentLoad::Stage::none)
            return;

        const auto next = std::move (queuedAddresses.front());
        queuedAddresses.pop_front();

        if (isScript)
            runScript (next.url);
        else
            startLoad (next.url, next.headers);
    }
}

//==============================================================================
bool WebViewHelper::onDecidePolicy (WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        webkit_policy_decision_use (decision);
        return true;
    }

    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return false;

    auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const auto* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    const std::string url (uri != nullptr ? uri : "");

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        Message m (Message::Type::newWindow);
        m.url = url;
        webkit_policy_decision_ignore (decision);
        send (m);
        return true;
    }

    Message m (Message::Type::aboutToLoad);
    m.id = nextDecisionId++;
    m.url = url;

    if (parentLoad.stage == ParentLoad::Stage::awaitingPolicy)
    {
        // The first navigation after the parent's load request is that load.
        parentLoad.stage = ParentLoad::Stage::awaitingAnswer;
        parentLoad.decisionId = m.id;
        parentLoad.uri = url;
    }
    else if (parentLoad.stage == ParentLoad::Stage::loading && webkit_navigation_action_is_redirect (action))
    {
        parentLoad.uri = url;
    }

    if (m.toFrame().empty())
    {
        // An address too long to pass on cannot be asked about, so it does not load.
        webkit_policy_decision_ignore (decision);
        return true;
    }

    pendingDecisions[m.id] = { WEBKIT_POLICY_DECISION (g_object_ref (decision)),
                               std::chrono::steady_clock::now() + decisionTimeout };
    send (m);
    return true;
}

void WebViewHelper::onLoadChanged (WebKitLoadEvent event)
{
    if (event == WEBKIT_LOAD_STARTED)
    {
        currentLoadFailed = false;

        if (parentLoad.stage == ParentLoad::Stage::awaitingAnswer)
            parentLoad.startedBeforeAnswer = true;
    }
    else if (event == WEBKIT_LOAD_FINISHED)
    {
        const auto* uri = webkit_web_view_get_uri (view);
        const std::string url (uri != nullptr ? uri : "");

        if (parentLoad.stage == ParentLoad::Stage::awaitingAnswer && parentLoad.startedBeforeAnswer
            && withoutFragment (url) == withoutFragment (parentLoad.uri))
            parentLoad.endedBeforeAnswer = true;

        if (! std::exchange (currentLoadFailed, false))
        {
            Message m (Message::Type::pageFinished);
            m.url = url;
            send (m);
        }

        // The page may have changed its own fragment while it loaded (a sound request on load).
        if (parentLoad.stage == ParentLoad::Stage::loading && withoutFragment (url) == withoutFragment (parentLoad.uri))
            endParentLoad();
    }
}

bool WebViewHelper::onLoadFailed (const char* failingUri, GError* error)
{
    currentLoadFailed = true;

    if (failingUri != nullptr && withoutFragment (parentLoad.uri) == withoutFragment (failingUri))
    {
        if (parentLoad.stage == ParentLoad::Stage::loading)
            endParentLoad();
        else if (parentLoad.stage == ParentLoad::Stage::awaitingAnswer && parentLoad.startedBeforeAnswer)
            parentLoad.endedBeforeAnswer = true;
    }

    if (! isCancellation (error))
    {
        Message m (Message::Type::networkError);
        m.url = failingUri != nullptr ? failingUri : "";
        m.text = error != nullptr && error->message != nullptr ? error->message : "unknown error";

        if (! Message::isValidUtf8 (m.text))
            m.text = "unknown error";

        send (m);
    }

    // WebKit's own error page is shown only if the parent asks for it.
    return true;
}

void WebViewHelper::onWebProcessTerminated (WebKitWebProcessTerminationReason reason)
{
    // The view shows nothing more from here on. Ending lets the parent report it and start
    // a new helper for its next address.
    std::fprintf (stderr, "quorzel-webview-helper: %s\n",
                  reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page's process ran out of memory"
                                                                     : "the page's process ended unexpectedly");
    std::fflush (stderr);
    _exit (pageProcessEndedStatus);
}

void WebViewHelper::onCreate (WebKitNavigationAction* action)
{
    // window.open() comes here rather than through the policy; no window is made.
    const auto* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    Message m (Message::Type::newWindow);
    m.url = uri != nullptr ? uri : "";
    send (m);
}

//==============================================================================
gboolean WebViewHelper::parentInputCallback (gint, GIOCondition, gpointer user)
{
    static_cast<WebViewHelper*> (user)->handleParentInput();
    return G_SOURCE_CONTINUE;
}

gboolean WebViewHelper::decisionTimerCallback (gpointer user)
{
    static_cast<WebViewHelper*> (user)->cancelOverdueDecisions();
    return G_SOURCE_CONTINUE;
}

gboolean WebViewHelper::decidePolicyCallback (WebKitWebView*, WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type, gpointer user)
{
    return static_cast<WebViewHelper*> (user)->onDecidePolicy (decision, type) ? TRUE : FALSE;
}

void WebViewHelper::loadChangedCallback (WebKitWebView*, WebKitLoadEvent event, gpointer user)
{
    static_cast<WebViewHelper*> (user)->onLoadChanged (event);
}

gboolean WebViewHelper::loadFailedCallback (WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer user)
{
    return static_cast<WebViewHelper*> (user)->onLoadFailed (failingUri, error) ? TRUE : FALSE;
}

void WebViewHelper::closeCallback (WebKitWebView*, gpointer user)
{
    static_cast<WebViewHelper*> (user)->send (Message (Message::Type::closeRequest));
}

void WebViewHelper::webProcessTerminatedCallback (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer user)
{
    static_cast<WebViewHelper*> (user)->onWebProcessTerminated (reason);
}

void WebViewHelper::scriptEvaluatedCallback (GObject* source, GAsyncResult* result, gpointer user)
{
    GError* error = nullptr;

    if (auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error))
        g_object_unref (value);

    if (error != nullptr)
        g_error_free (error);

    static_cast<WebViewHelper*> (user)->scriptEnded();
}

GtkWidget* WebViewHelper::createCallback (WebKitWebView*, WebKitNavigationAction* action, gpointer user)
{
    static_cast<WebViewHelper*> (user)->onCreate (action);
    return nullptr;
}

} // namespace webview
