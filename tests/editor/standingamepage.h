#pragma once

#include <LocalHttpServer.h>

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <string>

namespace webview { class WebViewComponent; }

namespace editortests
{

//==============================================================================
/** The stand-in game page on a local server, and what it reports of the calls it receives. */
class StandInGamePage
{
public:
    StandInGamePage();

    bool isRunning() const                                  { return server.isRunning(); }
    juce::String getUrl() const;

    /** Sends the view to the page; scripts sent after this run in it once it has loaded. */
    void open (webview::WebViewComponent& view) const;

    /** How many times the page has reported this call so far ("call=onMouseDown"). */
    int countReports (const std::string& query) const;

    /** Runs the message loop until the page has reported the call more than `before` times. */
    ::testing::AssertionResult waitForReport (const std::string& query, int before) const;

    /** The calls the page has received, in the order they ran, one line each ("keyDownKeyBoard 65"),
        as a script in the page reads them back; nothing and a failure when the page does not answer.
    */
    juce::StringArray readCalls (webview::WebViewComponent& view);

    testfixtures::LocalHttpServer server;

private:
    int readings = 0;
};

inline constexpr std::chrono::seconds stepTimeout { 20 };

} // namespace editortests
