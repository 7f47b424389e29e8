#pragma once

/** The most characters of an outside text (an address, a server's reply) that one log line
    carries: the log goes into every crash report and capture, so a page of megabytes must
    not land in it whole.
*/
constexpr int maxLoggedTextLength = 500;

/** The text as it goes into the log: whole when it is short enough, otherwise its first
    maxLoggedTextLength characters followed by "... (<length> characters)".
*/
juce::String excerptForLog (const juce::String& text);
