#pragma once

/** The address of the user-feedback endpoint of the server that a DSN names:
    "<scheme>://<host>[:<port>]/api/0/projects/<organisation>/<project>/user-feedback/".

    Scheme, host and port stand as the DSN writes them (an IPv6 host keeps its brackets, as in
    "[::1]:9000"); the DSN's keys and its path are left out. The crash-report page and the
    feedback dialog both send to it. Empty when the DSN has no "://".
*/
juce::String makeUserFeedbackAddress (const juce::String& dsn,
                                      const juce::String& organisation,
                                      const juce::String& project);
