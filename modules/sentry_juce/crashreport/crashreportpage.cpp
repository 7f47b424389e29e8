#include <ProductSettings.h>

#if JUCE_LINUX || JUCE_BSD
 #include <childspawn/DesktopOpener.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

// Each library is pinned to its file as published in the npm packages bootswatch 4.6.2 (the
// dark "slate" theme, which loads no further files), bootstrap 4.6.2 (the grid sheet of the same
// release) and jquery 3.4.1, so that a copy altered on its way is refused.
const char crashPageTemplate[] =
    "<html>\r\n"
    "    <head>\r\n"
    "        <title>Send crash report</title>\r\n"
    "        <link rel=\"stylesheet\" href=\"https://cdn.jsdelivr.net/npm/bootswatch@4.6.2/dist/slate/bootstrap.min.css\" media=\"screen\" integrity=\"sha384-gG0ideXVvf7q7QYYhxfsNYjmUwQMlC2vnX9JS1umcB7Dcc8NqsZa06YEp+YmOS4Y\" crossorigin=\"anonymous\">\r\n"
    "        <link rel=\"stylesheet\" href=\"https://cdn.jsdelivr.net/npm/bootstrap@4.6.2/dist/css/bootstrap-grid.min.css\" integrity=\"sha384-z/qtbGncq69DzSbemjt/wyAbB04pnWdRoeto3+aikZpSqe6ASdRGz6vf2umnN7jz\" crossorigin=\"anonymous\">\r\n"
    "        <script src=\"https://cdn.jsdelivr.net/npm/jquery@3.4.1/dist/jquery.min.js\" integrity=\"sha384-vk5WoKIaW/vJyUAd9n/wmopsmNhiy+L2Z+SBxGYnUkunIxVxAv/UtMOhba/xskxh\" crossorigin=\"anonymous\"></script>\r\n"
    "        <script>\r\n"
    "            function show_alert(text, success) {\r\n"
    "                $(\".alert\").text(text)\r\n"
    "                           .toggleClass(\"alert-success\", success)\r\n"
    "                           .toggleClass(\"alert-danger\", !success)\r\n"
    "                           .slideDown();\r\n"
    "            }\r\n"
    "\r\n"
    "            function set_form_errors(errors, field) {\r\n"
    "                var input = $(\"#\" + field);\r\n"
    "                if (field in errors) {\r\n"
    "                    input.addClass(\"is-invalid\").removeClass(\"is-valid\");\r\n"
    "                    input.nextAll(\"div\").text(errors[field][0]);\r\n"
    "                } else if (!(\"detail\" in errors)) {\r\n"
    "                    input.removeClass(\"is-invalid\").addClass(\"is-valid\");\r\n"
    "                }\r\n"
    "            }\r\n"
    "\r\n"
    "            function submit_form() {\r\n"
    "                var spinner = $(\".spinner-border\");\r\n"
    "                var unreadable = \"Error: no readable reply from the server. Please try again later.\";\r\n"
    "\r\n"
    "                spinner.fadeIn().delay(250);\r\n"
    "                $.ajax({\r\n"
    "                    type: \"POST\",\r\n"
    "                    url: \"{url}\",\r\n"
    "                    headers: { \"Authorization\": \"DSN {dsn}\" },\r\n"
    "                    data: $(\"#form\").serialize(),\r\n"
    "                    dataType: \"json\"\r\n"
    "                }).done(function (reply, status) {\r\n"
    "                    console.log(reply, status);\r\n"
    "\r\n"
    "                    if (!$.isPlainObject(reply) || !$.isPlainObject(reply.issue) || typeof reply.issue.shortId !== \"string\") {\r\n"
    "                        show_alert(unreadable, false);\r\n"
    "                        return;\r\n"
    "                    }\r\n"
    "\r\n"
    "                    $(\"#name, #email, #comments\").removeClass(\"is-invalid\").addClass(\"is-valid\");\r\n"
    "                    show_alert(\"Thanks! Your issue has the ID \" + reply.issue.shortId + \". We'll take care of it ASAP. You can update your feedback or close this window.\", true);\r\n"
    "                }).fail(function (xhr) {\r\n"
    "                    var errors = xhr.responseJSON;\r\n"
    "                    if (!$.isPlainObject(errors)) {\r\n"
    "                        show_alert(unreadable, false);\r\n"
    "                        return;\r\n"
    "                    }\r\n"
    "\r\n"
    "                    set_form_errors(errors, \"name\");\r\n"
    "                    set_form_errors(errors, \"email\");\r\n"
    "                    set_form_errors(errors, \"comments\");\r\n"
    "\r\n"
    "                    if (\"name\" in errors || \"email\" in errors || \"comments\" in errors || \"detail\" in errors)\r\n"
    "                        show_alert(\"detail\" in errors ? \"Error: \" + errors.detail : \"Please correct the errors below.\", false);\r\n"
    "                }).always(function () {\r\n"
    "                    spinner.fadeOut();\r\n"
    "                });\r\n"
    "\r\n"
    "                return false;\r\n"
    "            }\r\n"
    "        </script>\r\n"
    "    </head>\r\n"
    "    <body>\r\n"
    "        <div class=\"container\">\r\n"
    "            <div class=\"jumbotron\">\r\n"
    "                <h1>Send crash report</h1>\r\n"
    "                <h3>{project_name} or another plugin just crashed. Please help us solve the problem by telling us what happened.</h3>\r\n"
    "                <hr>\r\n"
    "                <div class=\"alert alert-danger\" style=\"display: none;\">Please correct the errors below.</div>\r\n"
    "                <form id=\"form\">\r\n"
    "                    <div class=\"form-group has-danger\">\r\n"
    "                        <label for=\"name\">NAME</label>\r\n"
    "                        <input type=\"text\" class=\"form-control\" id=\"name\" name=\"name\" value=\"{name}\" placeholder=\"NAME\">\r\n"
    "                        <div class=\"invalid-feedback\">Sorry, that username's taken. Try another?</div>\r\n"
    "                    </div>\r\n"
    "                    <div class=\"form-group\">\r\n"
    "                        <label for=\"email\">E-MAIL</label>\r\n"
    "                        <input type=\"text\" class=\"form-control\" id=\"email\" name=\"email\" value=\"{email}\" placeholder=\"EMAIL\">\r\n"
    "                        <div class=\"invalid-feedback\">Sorry, that username's taken. Try another?</div>\r\n"
    "                    </div>\r\n"
    "                    <div class=\"form-group\">\r\n"
    "                        <label for=\"comments\">WHAT HAPPENED?</label>\r\n"
    "                        <textarea class=\"form-control\" id=\"comments\" name=\"comments\" rows=\"5\"\r\n"
    "                                  placeholder=\"Please provide steps to reproduce the problem and other details like OS version, plugin host, etc.\"></textarea>\r\n"
    "                        <div class=\"invalid-feedback\">Sorry, that username's taken. Try another?</div>\r\n"
    "                    </div>\r\n"
    "                    <input type=\"hidden\" id=\"event_id\" name=\"event_id\" value=\"{event_id}\">\r\n"
    "                    <button type=\"submit\" class=\"btn btn-info\" onclick=\"return submit_form();\">\r\n"
    "                        <span class=\"spinner-border spinner-border-sm\" role=\"status\" aria-hidden=\"true\" style=\"display: none;\"></span>\r\n"
    "                        Send report\r\n"
    "                    </button>\r\n"
    "                </form>\r\n"
    "            </div>\r\n"
    "        </div>\r\n"
    "    </body>\r\n"
    "</html>";

namespace
{
    /** A DSN of the older form carries "public:secret@". The feedback endpoint needs only the
        public key, and the page is a plain file that every user of the machine may read.
    */
    juce::String withoutSecretKey (const juce::String& dsn)
    {
        auto netLocation = dsn.indexOf ("://");

        if (netLocation < 0)
            return dsn;

        netLocation += 3;

        auto endOfNetLocation = dsn.indexOfChar (netLocation, '/');

        if (endOfNetLocation < 0)
            endOfNetLocation = dsn.length();

        const auto at = dsn.substring (0, endOfNetLocation).lastIndexOfChar ('@');
        const auto colon = dsn.indexOfChar (netLocation, ':');

        if (at < netLocation || colon < 0 || colon > at)
            return dsn;

        return dsn.substring (0, colon) + dsn.substring (at);
    }

    /** Where a placeholder stands in the page, which decides how its value is escaped. */
    enum class PlaceholderContext
    {
        html,          // element text or a double-quoted attribute value
        scriptString   // a double-quoted string literal inside the page's script
    };

    struct Placeholder
    {
        const char* name;
        juce::String value;
        PlaceholderContext context;
    };

    void appendHtmlEscaped (juce::MemoryOutputStream& out, const juce::String& text)
    {
        for (auto c : text)
        {
            switch (c)
            {
                case '&':  out << "&amp;";  break;
                case '<':  out << "&lt;";   break;
                case '>':  out << "&gt;";   break;
                case '"':  out << "&quot;"; break;
                case '\'': out << "&#39;";  break;
                default:   out.appendUTF8Char (c); break;
            }
        }
    }

    /** Inside a script, character references mean nothing; a quote or backslash would end or
        alter the literal, and "</script>" would end the script itself.
    */
    void appendScriptStringEscaped (juce::MemoryOutputStream& out, const juce::String& text)
    {
        for (auto c : text)
        {
            if (c == '\\' || c == '"' || c == '\'')
                out << "\\" << juce::String::charToString (c);
            else if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&')
                out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
            else if (c == 0x2028 || c == 0x2029)
                out << "\\u" << juce::String::toHexString ((int) c);
            else
                out.appendUTF8Char (c);
        }
    }

    /** One pass over the template: a placeholder's text inside a value is never expanded. */
    juce::String fillTemplate (const char* pageTemplate, const std::vector<Placeholder>& placeholders)
    {
        juce::MemoryOutputStream out;

        for (auto* c = pageTemplate; *c != 0;)
        {
            const auto placeholder = std::find_if (placeholders.begin(), placeholders.end(), [c] (const Placeholder& p)
            {
                return std::strncmp (c, p.name, std::strlen (p.name)) == 0;
            });

            if (*c != '{' || placeholder == placeholders.end())
            {
                out.writeByte (*c++);
                continue;
            }

            if (placeholder->context == PlaceholderContext::html)
                appendHtmlEscaped (out, placeholder->value);
            else
                appendScriptStringEscaped (out, placeholder->value);

            c += std::strlen (placeholder->name);
        }

        return out.toUTF8();
    }

    /** Keeps the page inside the crash folder whatever the server sent as the event id. */
    juce::String toFileNamePart (const juce::String& eventId)
    {
        const juce::CharPointer_ASCII forbidden ("/\\:*?\"<>|");
        juce::MemoryOutputStream part;

        for (auto c : eventId)
            if (c >= 0x20 && c != 0x7f && forbidden.indexOf (c) < 0)
                part.appendUTF8Char (c);

        return part.toUTF8();
    }

    /** Like File::replaceWithText, which also writes through a temporary file but does not
        notice a short write (a full disk, a size limit): then any earlier page stays in place.
    */
    bool replaceWithCrLfText (const juce::File& target, const juce::String& text)
    {
        juce::MemoryOutputStream bytes;
        bytes.writeText (text, false, false, "\r\n");

        const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        const auto& file = temporary.getFile();

        return file.appendData (bytes.getData(), bytes.getDataSize())
            && file.getSize() == (juce::int64) bytes.getDataSize()
            && temporary.overwriteTargetFileWithTemporary();
    }

    void openWithDefaultProgram (const juce::File& file)
    {
       #if JUCE_LINUX || JUCE_BSD
        // JUCE's openDocument hands the path to a shell, where an event id could run commands,
        // and its ChildProcess forks the crashed host and leaves it every descriptor it holds
        // (a DAW's control port, an audio device) for the browser to keep. The page is opened
        // from a crashed process that ends once the report is done: init reaps the opener
        // then, so no reaper thread is started here.
        childspawn::startDesktopOpener (file.getFullPathName().toRawUTF8());
       #else
        file.startAsProcess();
       #endif
    }
}

void writeCrashReportPage (const juce::File& directory,
                           const juce::String& dsn,
                           const juce::String& organisationSlugToUse,
                           const juce::String& projectSlugToUse,
                           const juce::String& eventId,
                           const juce::String& name,
                           const juce::String& email)
{
    const auto pageDsn = withoutSecretKey (dsn);

    const auto page = fillTemplate (crashPageTemplate, {
        { "{event_id}",     eventId,                                                                        PlaceholderContext::html },
        { "{url}",          makeUserFeedbackAddress (dsn, organisationSlugToUse, projectSlugToUse),          PlaceholderContext::scriptString },
        { "{dsn}",          pageDsn,                                                                        PlaceholderContext::scriptString },
        { "{name}",         name,                                                                           PlaceholderContext::html },
        { "{email}",        email,                                                                          PlaceholderContext::html },
        { "{project_name}", productName,                                                                    PlaceholderContext::html } });

    const auto file = directory.getChildFile ("UserFeedBackDialog_" + toFileNamePart (eventId) + ".html");

    if (replaceWithCrLfText (file, page))
        openWithDefaultProgram (file);
}
