/*
 * Serves a fixture HTML page from a local HTTP server and lets tests send a web view to it and
 * read back what the page did. The page's reports arrive as requests to /report, with the call in
 * the query; countReports and waitForReport count them in the server's request log. readCalls
 * instead makes the page POST its list of calls to /calls, with a fresh tag per reading so that a
 * late reply to an earlier reading is never taken for the current one.
 */
#include "standingamepage.h"

#include <bridgetestsupport.h>
#include <webview/WebViewComponent.h>

#include <gtest/gtest.h>

namespace editortests
{

namespace
{
    const std::string pagePath = "/static/quorzel/index.html";
}

StandInGamePage::StandInGamePage()
{
    const auto page = juce::File (QUORZEL_TEST_FIXTURES_DIR).getChildFile ("gamepage/index.html");
    server.serve (pagePath, page.loadFileAsString().toStdString());
    // Each report must reach the server, also the same call again: nothing may come from a cache.
    server.serve ("/report", [] (const auto&)
    {
        testfixtures::LocalHttpServer::Response response;
        response.contentType = "text/plain";
        response.headers.push_back ({ "Cache-Control", "no-store" });
        return response;
    });
    // /calls answers with an empty text body; only the logged request body matters to readCalls.
    server.serve ("/calls", "", "text/plain");
}

juce::String StandInGamePage::getUrl() const
{
    return juce::String (server.urlFor (pagePath + "?4"));
}

void StandInGamePage::open (webview::WebViewComponent& view) const
{
    // goToURL only starts the navigation, so callers pump the message loop through waitForReport
    // or readCalls before the page can answer.
    view.goToURL (getUrl());
}

int StandInGamePage::countReports (const std::string& query) const
{
    int count = 0;

    // The whole log is counted, so the count never drops; for example, with 2 reports before a
    // click, waitForReport (query, 2) returns once a third arrives.
    for (auto& request : server.getRequests())
        if (request.path() == "/report" && request.query() == query)
            ++count;

    return count;
}

::testing::AssertionResult StandInGamePage::waitForReport (const std::string& query, int before) const
{
    if (! bridgetests::pumpMessagesUntil ([&] { return countReports (query) > before; }, stepTimeout))
        return ::testing::AssertionFailure() << "the page did not report " << query;

    return ::testing::AssertionSuccess();
}

juce::StringArray StandInGamePage::readCalls (webview::WebViewComponent& view)
{
    // Pre-increment makes the first tag "1" and the second "2", so each reading waits only for its
    // own POST.
    const auto tag = std::to_string (++readings);
    // The javascript: URL runs in the loaded page; it joins the text of each #calls li with
    // newlines and POSTs it as the body.
    view.goToURL ("javascript:void(fetch('/calls?" + tag + "', { method: 'POST', body:"
                  " Array.from(document.querySelectorAll('#calls li')).map(function (item) { return item.textContent; }).join('\\n') }))");

    std::optional<testfixtures::LocalHttpServer::Request> request;
    bridgetests::pumpMessagesUntil ([&]
                                    {
                                        // A zero timeout polls without blocking, so
                                        // pumpMessagesUntil keeps the view's message loop running
                                        // between polls.
                                        request = server.waitForRequest ([&] (auto& r) { return r.path() == "/calls" && r.query() == tag; },
                                                                         std::chrono::milliseconds (0));
                                        return request.has_value();
                                    },
                                    stepTimeout);

    if (! request.has_value())
    {
        ADD_FAILURE() << "the page did not send its calls";
        return {};
    }

    juce::StringArray calls;
    // Blank lines are dropped next, so an empty list gives an empty array.
    calls.addLines (juce::String::fromUTF8 (request->body.data(), (int) request->body.size()));
    calls.removeEmptyStrings();
    return calls;
}

} // namespace editortests
