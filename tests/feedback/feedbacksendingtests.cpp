/*
 * Drives the feedback dialog against a local HTTP server that records every upload. Each test
 * fills the form's children by name, presses send, and pumps the message loop until the loading
 * overlay has appeared and then gone. It then checks what the server received, or how the
 * subtitle, field outlines and error lines changed. The fixture owns one server per test and
 * builds every dialog from that server's DSN. Cases swap the server's reply with setReply before
 * making their dialog. Later tests delete dialogs while requests hang and bound how long deletion
 * takes, and the last test calls BoundedJson's check directly.
 */
#include "dialogchildren.h"
#include "../ui/testimages.h"
#include "../support/messagepump.h"

#include <LocalPort.h>
#include <standinsentryserver.h>

#include <cctype>
#include <chrono>
#include <mutex>

using namespace feedbacktests;
using namespace std::chrono_literals;
using testfixtures::LocalHttpServer;
using testfixtures::StandInSentryServer;

namespace
{
    // Fields end with fieldOutline when a reply clears them and with errorRed when it marks them;
    // a failing subtitle is errorRed too.
    const juce::Colour fieldOutline (0x40ffffff);
    const juce::Colour errorRed (0xffe85656);

    constexpr auto organisation = "morvane-audio";
    constexpr auto project = "quorzel";
    // Built from the organisation and project the dialog is given; neither the DSN's path prefix
    // nor its project number appears in it.
    constexpr auto feedbackPath = "/api/0/projects/morvane-audio/quorzel/user-feedback/";
    // Sent with dashes, but the form's event_id carries it with all dashes removed, as the first
    // case's expected body shows.
    constexpr auto eventIdWithDashes = "0123abcd-4567-89ef-0123-456789abcdef";
    // Unreadable replies end in this text, followed by the reply itself or, when it is refused for
    // depth, its first 100 characters and "...".
    constexpr auto serverErrorText = "Server Error. Unexpected Response: ";
    constexpr auto neutralText = "Please help us solve the problem by telling us what happened.";

    /** Collects what is written to the log, from any thread, while it exists. */
    struct LogRecorder : private juce::Logger
    {
        // The previous logger is captured in the field initialiser, before this body replaces it,
        // and is put back on destruction.
        LogRecorder()     { juce::Logger::setCurrentLogger (this); }
        ~LogRecorder() override  { juce::Logger::setCurrentLogger (previous); }

        juce::StringArray getLines() const
        {
            // Copies under the lock, so a line logged from the request's thread cannot change the
            // array mid-copy; callers get a snapshot.
            const std::lock_guard<std::mutex> guard (lock);
            return lines;
        }

    private:
        // May be called on any thread that logs, hence the same lock as getLines.
        void logMessage (const juce::String& message) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            lines.add (message);
        }

        juce::Logger* const previous = juce::Logger::getCurrentLogger();
        // Mutable so that the const getLines can lock it.
        mutable std::mutex lock;
        juce::StringArray lines;
    };

    // Status defaults to 200, so a case that gives no status is a success at the HTTP level and
    // only the body decides the outcome.
    LocalHttpServer::Response jsonReply (std::string body, int status = 200)
    {
        LocalHttpServer::Response response;
        response.status = status;
        response.contentType = "application/json";
        response.body = std::move (body);
        return response;
    }

    /** A dialog talking to a stand-in Sentry server, pressed and read as a user would. */
    struct FeedbackSending : testing::Test
    {
        // Every dialog gets the same organisation and project, so each upload should reach
        // feedbackPath whatever path the DSN itself has.
        std::unique_ptr<juce::UserFeedbackDialog> makeDialogFor (const juce::String& dsnToUse,
                                                                const juce::String& eventId = eventIdWithDashes)
        {
            return std::make_unique<juce::UserFeedbackDialog> (dsnToUse, organisation, project, eventId, "Ada", "ada@example.org");
        }

        // Goes through the button's click so the dialog's own listener runs, as it would for a
        // user's click.
        static void press (juce::UserFeedbackDialog& dialog)
        {
            childNamed<juce::TextButton> (dialog, "send").triggerClick();
        }

        static bool overlayIsShowing (juce::UserFeedbackDialog& dialog)
        {
            return childNamed (dialog, "loadingOverlay").isVisible();
        }

        /** Presses send and runs the message loop until the reply step has hidden the overlay. */
        static bool sendAndWaitForReply (juce::UserFeedbackDialog& dialog)
        {
            // Both waits are needed: waiting only for a hidden overlay would succeed before the
            // send began. The 30 s for the second covers the 20-second stall time-out one test
            // depends on.
            press (dialog);

            return testsupport::pumpMessagesUntil ([&] { return overlayIsShowing (dialog); }, 10s)
                && testsupport::pumpMessagesUntil ([&] { return ! overlayIsShowing (dialog); }, 30s);
        }

        static juce::String subtitleText (juce::UserFeedbackDialog& dialog)
        {
            return childNamed<juce::Label> (dialog, "subtitle").getText();
        }

        static juce::Colour subtitleColour (juce::UserFeedbackDialog& dialog)
        {
            return ownColour (childNamed (dialog, "subtitle"), juce::Label::textColourId);
        }

        // Declared before dsn because members initialise in declaration order and dsn reads this
        // server's address.
        StandInSentryServer server { "ffffffffffffffffffffffffffffffff" };
        const juce::String dsn { server.getDsn() };
    };

    std::string portOf (const StandInSentryServer& server)    { return std::to_string (server.getPort()); }
}

//==============================================================================
TEST_F (FeedbackSending, TheServerReceivesTheFormAtTheFeedbackAddressOfTheDsn)
{
    // Each DSN points at this fixture's server by key and local address, and the Host header must
    // equal hostAndPort exactly.
    const auto key = StandInSentryServer::getPublicKey();
    const auto hostAndPort = "127.0.0.1:" + portOf (server);

    // An empty value is sent as its bare name with no "=", and the event id "-" becomes bare
    // event_id once its dash is removed. Non-ASCII names go out as percent-encoded UTF-8 bytes;
    // "&" becomes %26 while parentheses stay.
    const struct
    {
        const char* what;
        std::string dsn;
        const char* eventId;
        const char* name;
        const char* email;
        const char* comments;
        const char* body;
    } cases[] = {
        { "a DSN with a port", "http://" + key + "@" + hostAndPort + "/42", eventIdWithDashes,
          "Ada", "ada@example.org", "It crashed.",
          "event_id=0123abcd456789ef0123456789abcdef&name=Ada&email=ada%40example.org&comments=It%20crashed." },
        { "a DSN with a path prefix", "http://" + key + "@" + hostAndPort + "/sentry/42", "0123abcd",
          "J\xc3\xbcrgen M\xc3\xbcller", "", "Twice (at least) & more",
          "event_id=0123abcd&name=J%C3%BCrgen%20M%C3%BCller&email&comments=Twice%20(at%20least)%20%26%20more" },
        { "a DSN with a secret key", "http://" + key + ":5ecre7@" + hostAndPort + "/42", "-",
          "", "", "",
          "event_id&name&email&comments" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Uploads from earlier cases stay on the server, so each case counts first and then
        // expects exactly one more.
        const auto before = server.getUploadsTo (StandInSentryServer::Endpoint::userFeedback).size();
        const auto dialog = makeDialogFor (c.dsn, c.eventId);
        // The name is given as UTF-8 bytes and must go through fromUTF8; the email and comments
        // here are plain ASCII.
        childNamed<juce::Label> (*dialog, "name").setText (juce::String::fromUTF8 (c.name), juce::dontSendNotification);
        childNamed<juce::Label> (*dialog, "email").setText (c.email, juce::dontSendNotification);
        childNamed<juce::TextEditor> (*dialog, "comments").setText (c.comments);

        ASSERT_TRUE (sendAndWaitForReply (*dialog));

        const auto uploads = server.getUploadsTo (StandInSentryServer::Endpoint::userFeedback);
        ASSERT_EQ (uploads.size(), before + 1);

        const auto& request = uploads.back().request;
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.target, feedbackPath);
        EXPECT_EQ (request.header ("Host").value_or (""), hostAndPort);
        // The header carries the whole DSN string, including the secret in the third case.
        EXPECT_EQ (request.header ("Authorization").value_or (""), "DSN " + c.dsn);
        EXPECT_EQ (request.header ("Content-Type").value_or (""), "application/x-www-form-urlencoded");
        EXPECT_EQ (request.body, c.body);

        // Counts by case-insensitive name so a second Authorization header shows up, which a
        // lookup returning one value would hide.
        int authorisations = 0;

        for (const auto& [headerName, value] : request.headers)
            if (juce::String (headerName).equalsIgnoreCase ("Authorization"))
                ++authorisations;

        EXPECT_EQ (authorisations, 1) << "only the DSN authorises";
    }
}

namespace
{
    /** The form encoding written out byte by byte: letters, digits, "_-.~" and parentheses stay,
        every other byte becomes %XX. */
    std::string percentEncoded (const juce::String& text)
    {
        // Space is not among these, so it becomes %20, never "+".
        const std::string legal ("_-.~()");
        std::string result;

        // Walks UTF-8 bytes, not characters: the two bytes C3 BC become %C3%BC, as in the name of
        // the path-prefix case.
        for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            // Converted to unsigned char because std::isalnum needs a value representable as
            // unsigned char.
            const auto byte = (unsigned char) *p;

            if (std::isalnum (byte) || legal.find ((char) byte) != std::string::npos)
                result += (char) byte;
            else
                result += "%" + juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase().toStdString();
        }

        return result;
    }
}

// Fills the name with every code point from 1 to 255, the email with one character per UTF-8 lead
// byte, and the comments with multi-byte text and form-significant punctuation. The body is
// checked byte for byte against percentEncoded and that against juce::URL::addEscapeChars.
TEST_F (FeedbackSending, TheFormCarriesEveryByteAsJuceEncodesIt)
{
    juce::String codePointsUpToFF;

    // Starts at 1 because a zero character would end the string.
    for (juce::juce_wchar c = 1; c < 256; ++c)
        codePointsUpToFF += juce::String::charToString (c);

    // One character for each byte that can begin a longer sequence in UTF-8 (0xc2 to 0xf4);
    // the code points up to 0xff above hold every byte that can follow one (0x80 to 0xbf).
    std::string leadBytes;

    for (int lead = 0xc2; lead <= 0xf4; ++lead)
    {
        leadBytes += (char) lead;

        // The leads 0xe0 and 0xf0 take raised first continuation bytes because their lowest
        // continuations would make overlong encodings, which UTF-8 forbids. Every other lead takes
        // the lowest continuation, repeated once, twice or three times by lead range.
        if (lead == 0xe0)       leadBytes += "\xa0\x80";
        else if (lead < 0xe0)   leadBytes += "\x80";
        else if (lead < 0xf0)   leadBytes += "\x80\x80";
        else if (lead == 0xf0)  leadBytes += "\x90\x80\x80";
        else                    leadBytes += "\x80\x80\x80";
    }

    // Given the byte count so the whole sequence is read; the size assertion below checks the
    // label holds as many UTF-8 bytes as were written.
    const auto everyLeadByte = juce::String::fromUTF8 (leadBytes.data(), (int) leadBytes.size());
    const auto multiByte = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e, \xe2\x82\xac 5 \xf0\x9f\x8e\xb9 (\xe6\x97\xa5\xe6\x9c\xac)\n"
                                                   "~_-.%+&=?#/\\\"'");

    const auto dialog = makeDialogFor (dsn);
    auto& nameField = childNamed<juce::Label> (*dialog, "name");
    auto& emailField = childNamed<juce::Label> (*dialog, "email");
    auto& commentsField = childNamed<juce::TextEditor> (*dialog, "comments");
    nameField.setText (codePointsUpToFF, juce::dontSendNotification);
    emailField.setText (everyLeadByte, juce::dontSendNotification);
    commentsField.setText (multiByte);
    ASSERT_EQ (emailField.getText().getNumBytesAsUTF8(), leadBytes.size());
    ASSERT_EQ (commentsField.getText(), multiByte);

    ASSERT_TRUE (sendAndWaitForReply (*dialog));

    const auto uploads = server.getUploadsTo (StandInSentryServer::Endpoint::userFeedback);
    ASSERT_EQ (uploads.size(), 1u);

    // Encodes what the fields now hold, not the inputs, so only the dialog's encoding is under
    // test.
    const auto expectedBody = "event_id=0123abcd456789ef0123456789abcdef&name=" + percentEncoded (nameField.getText())
                            + "&email=" + percentEncoded (emailField.getText())
                            + "&comments=" + percentEncoded (commentsField.getText());
    EXPECT_EQ (uploads.back().request.body, expectedBody);
    // Content-Length must count the encoded bytes, not the characters typed.
    EXPECT_EQ (uploads.back().request.header ("Content-Length").value_or (""), std::to_string (expectedBody.size()));

    // The same as JUCE's own escaping of a parameter.
    for (const auto& field : { nameField.getText(), emailField.getText(), commentsField.getText() })
        EXPECT_EQ (juce::URL::addEscapeChars (field, true).toStdString(), percentEncoded (field));
}

// The reply step is held back at least half a second after the press, so the overlay cannot hide
// sooner even though the local server answers at once with its default reply.
TEST_F (FeedbackSending, TheReplyStepComesNoEarlierThanHalfASecondAfterThePress)
{
    const auto dialog = makeDialogFor (dsn);

    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE (sendAndWaitForReply (*dialog));
    const auto replied = std::chrono::steady_clock::now();

    EXPECT_GE (replied - pressed, 500ms);
    EXPECT_EQ (subtitleText (*dialog), neutralText);
}

//==============================================================================
namespace
{
    // Marked: the reply set a new error. Cleared: the reply removed the earlier one. Untouched:
    // the reply was not read as fields, so the earlier mark stays.
    enum class FieldAfter { marked, cleared, untouched };

    struct ExpectedField
    {
        FieldAfter state;
        // Compared only for marked fields; a field whose reply array is empty is marked with empty
        // text.
        const char* errorText = "";
    };

    // Untouched fields keep this text, which tells them apart from fields the reply re-marked.
    constexpr auto previousError = "From an earlier reply.";

    /** Leaves the fields as an earlier rejection of all three did. */
    void markAllFields (juce::UserFeedbackDialog& dialog)
    {
        // Each field pairs with its error label by name; the loop sets the outline, text and
        // visibility a rejection leaves.
        for (auto [fieldName, errorName] : { std::pair ("name", "nameErrors"), std::pair ("email", "emailErrors"),
                                             std::pair ("comments", "commentsErrors") })
        {
            childNamed (dialog, fieldName).setColour (juce::Label::outlineColourId, errorRed);
            auto& errorLine = childNamed<juce::Label> (dialog, errorName);
            errorLine.setText (previousError, juce::dontSendNotification);
            errorLine.setVisible (true);
        }
    }

    void expectField (juce::UserFeedbackDialog& dialog, const char* fieldName, const char* errorName,
                      const ExpectedField& expected)
    {
        SCOPED_TRACE (fieldName);
        // Read without inheritance, so a cleared field must have set fieldOutline on itself rather
        // than falling back to a look-and-feel colour.
        const auto outline = ownColour (childNamed (dialog, fieldName), juce::Label::outlineColourId);
        auto& errorLine = childNamed<juce::Label> (dialog, errorName);

        switch (expected.state)
        {
            case FieldAfter::marked:
                EXPECT_EQ (outline, errorRed);
                EXPECT_TRUE (errorLine.isVisible());
                EXPECT_EQ (errorLine.getText(), expected.errorText);
                break;

            case FieldAfter::cleared:
                EXPECT_EQ (outline, fieldOutline);
                EXPECT_FALSE (errorLine.isVisible());
                break;

            case FieldAfter::untouched:
                EXPECT_EQ (outline, errorRed);
                EXPECT_TRUE (errorLine.isVisible());
                EXPECT_EQ (errorLine.getText(), previousError);
                break;
        }
    }
}

TEST_F (FeedbackSending, RepliesMarkTheFieldsAndWriteTheStatusLine)
{
    // Half a million brackets; the expected subtitle shows the reply cut to 100 of them followed
    // by "...".
    const std::string deepNesting (500000, '[');
    const auto thanks = "Thanks! Your issue has the ID QUORZEL-1A. We'll take care of it ASAP. "
                        "You can update your feedback or close this window.";
    const auto htmlPage = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    constexpr auto M = FieldAfter::marked, C = FieldAfter::cleared, U = FieldAfter::untouched;

    // A JSON object clears or marks each field whatever the HTTP status. A value that is not an
    // array marks nothing, as the email in the first case shows. "detail" sets the subtitle, a
    // string shortId thanks the user, and a numeric one keeps the neutral text. A field error wins
    // over a shortId. Anything that is not an object leaves every field untouched and shows the
    // server error text with the reply appended.
    const struct
    {
        const char* what;
        LocalHttpServer::Response reply;
        juce::String subtitle;
        juce::Colour subtitleColour;
        ExpectedField name, email, comments;
    } cases[] = {
        { "field arrays with a rejecting status",
          jsonReply (R"({"name":["Enter a shorter name."],"email":"not an array"})", 400),
          "Please correct the errors below.", errorRed, { M, "Enter a shorter name." }, { C }, { C } },
        { "an empty array", jsonReply (R"({"comments":[]})"),
          "Please correct the errors below.", errorRed, { C }, { C }, { M, "" } },
        { "detail with comments", jsonReply (R"({"detail":"Too many requests.","comments":["Describe it."]})"),
          "Error: Too many requests.", errorRed, { C }, { C }, { M, "Describe it." } },
        { "a field array with a shortId", jsonReply (R"({"email":["Enter a valid e-mail."],"issue":{"shortId":"Q-1"}})"),
          "Please correct the errors below.", errorRed, { C }, { M, "Enter a valid e-mail." }, { C } },
        { "a shortId string", jsonReply (R"({"issue":{"shortId":"QUORZEL-1A"}})"),
          thanks, fieldOutline, { C }, { C }, { C } },
        { "a shortId number", jsonReply (R"({"issue":{"shortId":17}})"),
          neutralText, fieldOutline, { C }, { C }, { C } },
        { "an empty object", jsonReply ("{}"),
          neutralText, fieldOutline, { C }, { C }, { C } },
        { "a top-level array", jsonReply (R"(["name"])"),
          juce::String (serverErrorText) + R"(["name"])", errorRed, { U }, { U }, { U } },
        { "an empty reply", jsonReply (""),
          serverErrorText, errorRed, { U }, { U }, { U } },
        { "an HTML error page", { 502, "text/html", htmlPage, {} },
          juce::String (serverErrorText) + htmlPage, errorRed, { U }, { U }, { U } },
        { "a reply nested too deeply", jsonReply (deepNesting),
          juce::String (serverErrorText) + juce::String (std::string (100, '[')) + "...", errorRed, { U }, { U }, { U } },
    };

    // One recorder spans all cases, so each check only asks that this case's body is somewhere in
    // the log.
    const LogRecorder log;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Set before the dialog is made and pressed, so this case's request gets this case's
        // reply.
        server.setReply (StandInSentryServer::Endpoint::userFeedback, c.reply);

        const auto dialog = makeDialogFor (dsn);
        // Marking every field first is what lets cleared and untouched fields be told apart
        // afterwards.
        markAllFields (*dialog);
        ASSERT_TRUE (sendAndWaitForReply (*dialog));

        EXPECT_EQ (subtitleText (*dialog), c.subtitle);
        EXPECT_EQ (subtitleColour (*dialog), c.subtitleColour);
        expectField (*dialog, "name", "nameErrors", c.name);
        expectField (*dialog, "email", "emailErrors", c.email);
        expectField (*dialog, "comments", "commentsErrors", c.comments);

        // Whatever came back is in the log as it came.
        EXPECT_TRUE (log.getLines().contains (juce::String (c.reply.body)));

        // Only the HTML case is rendered, and the image is saved for viewing; nothing is asserted
        // about it.
        if (juce::String (c.what) == "an HTML error page")
            uitests::saveForInspection (uitests::renderComponent (*dialog), "feedback-dialog-error-reply.png");
    }
}

TEST_F (FeedbackSending, RepliesThatHideTheirDepthOrBreakTheirEncodingAreReadSafely)
{
    // Each refused case hides 60000 brackets behind a quote, so the depth check must read the
    // quoting as the parser would to see them as nesting.
    const std::string deepNesting (60000, '[');
    // The first 100 characters of the reply: start, then brackets up to 100, then "...". For the
    // five-character start ['"', that is 95 brackets.
    const auto refused = [] (const juce::String& start)
    {
        return serverErrorText + start + juce::String::repeatedString ("[", 100 - start.length()) + "...";
    };
    const auto replacementCharacter = juce::String::fromUTF8 ("\xef\xbf\xbd");
    constexpr auto U = FieldAfter::untouched, C = FieldAfter::cleared;

    // The first case expects '"' to read as a complete single-quoted string, so the brackets after
    // it count as depth and the reply is refused. In the second, the lone 0xf1 is replaced and
    // does not swallow the closing quote, so the brackets count again. The third is a complete
    // object followed by a cut sequence, and the dialog clears the fields with the neutral
    // subtitle.
    const struct
    {
        const char* what;
        std::string body;
        juce::String subtitle;
        juce::Colour subtitleColour;
        FieldAfter fields;
        juce::String logged;
    } cases[] = {
        { "a single-quoted string before deep nesting", "['\"'," + deepNesting,
          refused ("['\"',"), errorRed, U, juce::String ("['\"',") + juce::String (deepNesting) },
        { "a cut sequence that would hide the closing quote", "[\"\xf1\"," + deepNesting,
          refused ("[\"" + replacementCharacter + "\","), errorRed, U,
          "[\"" + replacementCharacter + "\"," + juce::String (deepNesting) },
        { "a cut sequence at the very end", "{\"a\":1}\xf0",
          neutralText, fieldOutline, C, "{\"a\":1}" + replacementCharacter },
    };

    const LogRecorder log;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.setReply (StandInSentryServer::Endpoint::userFeedback, jsonReply (c.body));

        const auto dialog = makeDialogFor (dsn);
        markAllFields (*dialog);
        ASSERT_TRUE (sendAndWaitForReply (*dialog));

        EXPECT_EQ (subtitleText (*dialog), c.subtitle);
        EXPECT_EQ (subtitleColour (*dialog), c.subtitleColour);
        // One state and empty error text for all three fields, since no case here marks a field.
        expectField (*dialog, "name", "nameErrors", { c.fields });
        expectField (*dialog, "email", "emailErrors", { c.fields });
        expectField (*dialog, "comments", "commentsErrors", { c.fields });

        // Broken bytes reach the log, and everything else, as the replacement character.
        EXPECT_TRUE (log.getLines().contains (c.logged));
    }
}

TEST_F (FeedbackSending, NoServerAtTheAddressGivesTheServerErrorText)
{
    // A local port that refuses connections, so there is no server to answer the request.
    const testfixtures::LocalPort down (testfixtures::LocalPort::Behaviour::refusing);
    ASSERT_TRUE (down.isOpen());

    const auto dialog = makeDialogFor ("http://" + StandInSentryServer::getPublicKey() + "@127.0.0.1:"
                                       + std::to_string (down.getPort()) + "/42");
    ASSERT_TRUE (sendAndWaitForReply (*dialog));

    EXPECT_EQ (subtitleText (*dialog), serverErrorText);
    EXPECT_EQ (subtitleColour (*dialog), errorRed);
}

TEST_F (FeedbackSending, OtherButtonsSendNothing)
{
    const auto dialog = makeDialogFor (dsn);
    juce::TextButton other ("other");
    // Called directly with a button the dialog does not own; after 700 ms of pumping, the overlay
    // must not show and the server must have no upload.
    dialog->buttonClicked (&other);

    testsupport::pumpMessagesFor (700ms);
    EXPECT_FALSE (overlayIsShowing (*dialog));
    EXPECT_TRUE (server.getUploadsTo (StandInSentryServer::Endpoint::userFeedback).empty());
}

//==============================================================================
namespace
{
    // With neverAnswer set, the request reaches the server but no reply ever comes, so the
    // dialog's request stays open.
    LocalHttpServer::Response silence()
    {
        LocalHttpServer::Response response;
        response.neverAnswer = true;
        return response;
    }

    // Elapsed time of body on the steady clock, truncated to whole milliseconds.
    template <typename Body>
    std::chrono::milliseconds timeOf (Body&& body)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
    }
}

TEST_F (FeedbackSending, DeletingTheDialogWhileTheServerNeverAnswersEndsTheRequestAtOnce)
{
    server.setReply (StandInSentryServer::Endpoint::userFeedback, silence());

    auto dialog = makeDialogFor (dsn);
    press (*dialog);
    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return overlayIsShowing (*dialog); }, 10s));
    // Waits until the server has the request, so the deletion below happens mid-request and not
    // before the connection opens.
    ASSERT_TRUE (server.getHttpServer().waitForRequest ([] (auto& r) { return r.path() == feedbackPath; }, 10s));

    // Deletion must end the open request well inside 3 s instead of waiting for its stall
    // time-out.
    EXPECT_LT (timeOf ([&] { dialog.reset(); }), 3000ms);

    // Its reply step, had one been posted, would find the dialog gone.
    testsupport::pumpMessagesFor (700ms);
}

TEST_F (FeedbackSending, DeletingTheDialogDuringTheSendOfALongDescriptionEndsItAtOnce)
{
    server.setReply (StandInSentryServer::Endpoint::userFeedback, silence());

    // A pasted log: spaces, colons, brackets and line ends, most of which the form escapes.
    const juce::String logLine ("2026-12-16 15:42:07.113 [audio] buffer underrun: 512 samples late (hw:0,0)\n");
    // Four million characters whose spaces, colons and brackets are all escaped, so the body grows
    // further once encoded.
    constexpr int descriptionLength = 4000000;
    // Repeats once more than needed and cuts to descriptionLength, so the text has exactly that
    // many characters whatever the line's length.
    const auto description = juce::String::repeatedString (logLine, descriptionLength / logLine.length() + 1)
                                 .substring (0, descriptionLength);

    auto dialog = makeDialogFor (dsn);
    childNamed<juce::TextEditor> (*dialog, "comments").setText (description);
    press (*dialog);
    // A second of pumping lets the send get under way; unlike the test above, it does not wait for
    // the server to see the request.
    testsupport::pumpMessagesFor (1s);

    // A hang-catching bound: the request is called off, however big its body.
    const auto deletion = timeOf ([&] { dialog.reset(); });
    EXPECT_LT (deletion, 5000ms) << "deleting took " << deletion.count() << " ms";
    testsupport::pumpMessagesFor (700ms);
}

TEST_F (FeedbackSending, DeletingTheDialogDropsSendsThatHaveNotStarted)
{
    server.setReply (StandInSentryServer::Endpoint::userFeedback, silence());

    // More presses than the pool has threads: the last ones wait in its queue.
    const auto presses = juce::SystemStats::getNumCpus() + 3;
    auto dialog = makeDialogFor (dsn);

    // Every press is made before any message is pumped.
    for (int i = 0; i < presses; ++i)
        press (*dialog);

    ASSERT_TRUE (testsupport::pumpMessagesUntil ([&] { return overlayIsShowing (*dialog); }, 10s));
    ASSERT_TRUE (server.getHttpServer().waitForRequest ([] (auto& r) { return r.path() == feedbackPath; }, 10s));

    EXPECT_LT (timeOf ([&] { dialog.reset(); }), 3000ms);
    testsupport::pumpMessagesFor (700ms);

    // Fewer uploads than presses shows that queued sends were dropped with the dialog rather than
    // run after it.
    EXPECT_LT (server.getUploadsTo (StandInSentryServer::Endpoint::userFeedback).size(), (size_t) presses);

    // And one deleted in the same moment as its press.
    auto another = makeDialogFor (dsn);
    press (*another);
    // The wait's result is not asserted, so the deletion below runs whether or not the overlay
    // appeared.
    testsupport::pumpMessagesUntil ([&] { return overlayIsShowing (*another); }, 10s);
    EXPECT_LT (timeOf ([&] { another.reset(); }), 3000ms);
    testsupport::pumpMessagesFor (300ms);
}

TEST_F (FeedbackSending, DeletingTheDialogOnScreenWhileItsOverlayFadesOut)
{
    auto dialog = makeDialogFor (dsn);
    // On the desktop the overlay's fades run through the desktop's animator, a path the off-screen
    // dialogs never take.
    dialog->addToDesktop (0);
    dialog->setVisible (true);

    // On screen the overlay fades in and out through proxies of the desktop's animator.
    ASSERT_TRUE (sendAndWaitForReply (*dialog));
    // Hidden by the reply step, but its fade can still be running when the dialog is deleted on
    // the next line.
    EXPECT_FALSE (childNamed (*dialog, "loadingOverlay").isVisible());
    dialog.reset();

    // Lets any pending animation callbacks run after the deletion; the test passes if none of them
    // touches the deleted dialog.
    testsupport::pumpMessagesFor (400ms);
}

// Takes as long as the request's stall time-out: 20 seconds.
TEST_F (FeedbackSending, AServerThatStallsEndsInTheServerErrorText)
{
    server.setReply (StandInSentryServer::Endpoint::userFeedback, silence());

    const auto dialog = makeDialogFor (dsn);
    ASSERT_TRUE (sendAndWaitForReply (*dialog));

    // A request that gets no answer ends with the bare server error text, with nothing appended.
    EXPECT_EQ (subtitleText (*dialog), serverErrorText);
    EXPECT_EQ (subtitleColour (*dialog), errorRed);
}

//==============================================================================
TEST (BoundedJson, ParsesOnlyShortShallowAndWellFormedText)
{
    // nested(n) opens n brackets and closes them, so nested(64) has depth 64.
    const auto nested = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };
    // Builds text from raw bytes so broken UTF-8 reaches the check exactly as JUCE decodes it.
    const auto fromBytes = [] (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); };

    const struct { juce::String text; bool safe; } cases[] = {
        { "", true },
        { R"({"name":["x"]})", true },
        { nested (64), true },
        { nested (65), false },
        { "{" + nested (63) + "}", true },
        { "{\"a\":" + nested (64) + "}", false },
        { "\"" + juce::String::repeatedString ("[", 1000) + "\"", true },
        { R"(["\"[[[[)" + juce::String::repeatedString ("[", 1000) + "\"]", true },
        { juce::String::repeatedString ("]", 100) + nested (64), true },
        { juce::String::repeatedString (" ", BoundedJson::maxLength), true },
        { juce::String::repeatedString (" ", BoundedJson::maxLength + 1), false },
        { "['\"'," + juce::String::repeatedString ("[", 1000), false },
        { "['\\'[[[['," + nested (63) + "]", true },
        { "[\"'\"," + nested (64) + "]", false },
        { fromBytes ("[\"\xf1\"," + std::string (1000, '[')), false },
        { fromBytes ("[\"\xc0\xa2[[[[\"]"), false },
        { fromBytes ("[\"\xa2\"" + std::string (1000, '[') + "\"]"), false },
        { fromBytes ("{\"a\":1}\xf0"), false },
        { juce::String::fromUTF8 ("[\"\xc3\xbc \xe2\x82\xac \xf0\x9f\x8e\xb9\",\"\\u00fc\"]"), true },
    };

    // Cases are named by number: a text with broken bytes is no text to print.
    for (const auto& c : cases)
        EXPECT_EQ (BoundedJson::isSafeToParse (c.text), c.safe) << "case " << (&c - cases);
}
