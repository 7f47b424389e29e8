#pragma once

#include "../Message.h"
#include "../MessageChannel.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace webview
{

//==============================================================================
/**
    The helper side: one WebKitWebView in a GtkPlug, driven by the messages of its
    parent and reporting the view's events back.

    Navigations wait for the parent's answer; one that gets none in time is cancelled,
    so a parent that is busy or gone cannot leave the page hanging. When the socket
    closes or the parent stops taking messages, the helper ends at once.

    A "javascript:" address runs in the current page, so one that the parent sends
    right after an address would run in the page being left (WebKit runs it at once
    while the new page is still on its way). Such scripts are held until the parent's
    load has ended (finished, failed or refused), which is what writing a document into
    a freshly loaded "about:blank" needs.
*/
class WebViewHelper
{
public:
    /** Needs gtk_init() done; takes the channel to the parent. */
    explicit WebViewHelper (MessageChannel&);
    ~WebViewHelper();

    WebViewHelper (const WebViewHelper&) = delete;
    WebViewHelper& operator= (const WebViewHelper&) = delete;

    /** Shows the view, tells the parent its window and runs until the parent goes. */
    int run();

private:
    //==============================================================================
    struct PendingDecision
    {
        WebKitPolicyDecision* decision = nullptr;
        std::chrono::steady_clock::time_point deadline;
    };

    /** The parent's latest load, for as long as it holds back scripts. */
    struct ParentLoad
    {
        enum class Stage { none, awaitingPolicy, awaitingAnswer, loading };

        Stage stage = Stage::none;
        std::uint64_t decisionId = 0;
        std::string uri;    // as WebKit asked about it
        std::chrono::steady_clock::time_point deadline;

        // WebKit loads a new view's first page without waiting for the answer; that load may
        // have started, and ended, before the answer arrives.
        bool startedBeforeAnswer = false, endedBeforeAnswer = false;
    };

    void send (const Message&);
    void handleParentInput();
    void handleMessage (const Message&);
    void loadAddress (const std::string& url, const std::vector<std::string>& headers);
    void showErrorPage (const std::string& failedUrl, const std::string& error);
    void answerDecision (std::uint64_t id, bool allow);
    void decisionMade (std::uint64_t id, bool allowed);
    void cancelOverdueDecisions();
    void startLoad (const std::string& url, const std::vector<std::string>& headers);
    void runScript (const std::string& url);
    void scriptEnded();
    void endParentLoad();
    void runQueuedAddresses();

    bool onDecidePolicy (WebKitPolicyDecision*, WebKitPolicyDecisionType);
    void onLoadChanged (WebKitLoadEvent);
    bool onLoadFailed (const char* failingUri, GError*);
    void onWebProcessTerminated (WebKitWebProcessTerminationReason);
    void onCreate (WebKitNavigationAction*);

    [[noreturn]] static void quit();

    static gboolean parentInputCallback (gint, GIOCondition, gpointer);
    static gboolean decisionTimerCallback (gpointer);
    static gboolean decidePolicyCallback (WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void loadChangedCallback (WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean loadFailedCallback (WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    static void closeCallback (WebKitWebView*, gpointer);
    static void webProcessTerminatedCallback (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static GtkWidget* createCallback (WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void scriptEvaluatedCallback (GObject*, GAsyncResult*, gpointer);

    /** An address from the parent that waits for the loads and scripts before it. */
    struct QueuedAddress
    {
        std::string url;
        std::vector<std::string> headers;
    };

    //==============================================================================
    MessageChannel& channel;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    std::map<std::uint64_t, PendingDecision> pendingDecisions;
    std::uint64_t nextDecisionId = 1;
    bool currentLoadFailed = false;
    ParentLoad parentLoad;
    std::deque<QueuedAddress> queuedAddresses;
    bool scriptRunning = false;
    std::chrono::steady_clock::time_point scriptDeadline;
    guint inputSource = 0, decisionTimer = 0;
};

} // namespace webview
