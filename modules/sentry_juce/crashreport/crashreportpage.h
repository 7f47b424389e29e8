#pragma once

/** The crash-report page: 100 lines of ASCII HTML separated by CR LF, with no line end after
    the last. It holds each of these placeholders exactly once: {event_id}, {url}, {dsn},
    {name}, {email} and {project_name}.

    Its stylesheets and script library load from public content-delivery addresses, each pinned
    to the published file by a Subresource Integrity hash.
*/
extern const char crashPageTemplate[];

/** Writes the crash-report page for one event into the crash folder, as
    "UserFeedBackDialog_<event id>.html", and opens it with the desktop's default program.

    The page posts the user's name, e-mail, comments and the event id to the user-feedback
    endpoint of the DSN's server. A DSN's secret key never reaches the page. The placeholders
    are filled in one pass, each value escaped for where it stands: HTML for the event id, name,
    e-mail and product name, a script string for the address and the DSN. When the file cannot be written nothing is opened, and
    nothing is reported either way.
*/
void writeCrashReportPage (const juce::File& directory,
                           const juce::String& dsn,
                           const juce::String& organisationSlug,
                           const juce::String& projectSlug,
                           const juce::String& eventId,
                           const juce::String& name,
                           const juce::String& email);
