/*
 * Builds and runs the crash feedback form. The constructor creates every child, and resized lays
 * them out on a fixed grid. Pressing send fades in the overlay and captures the field texts, the
 * DSN-derived address and the authorization header into a FeedbackRequest on the message thread,
 * then hands it to the dialog's thread pool. The pool job posts the request, logs the reply and
 * holds for at least half a second. It then passes the reply back to the message thread through a
 * SafePointer, where handleFeedbackResponse checks and parses it, marks field errors, sets the
 * status line and fades the overlay out. The destructor ends the pool's jobs before deleting any
 * child.
 */
namespace juce
{

namespace
{
    const Colour feedbackBackgroundColour (0xff242424);
    const Colour feedbackTextColour (0xddffffff);
    const Colour feedbackFieldOutlineColour (0x40ffffff);
    const Colour feedbackErrorColour (0xffe85656);

    // Every fade of the overlay and of the error lines lasts this long.
    constexpr int feedbackFadeMilliseconds = 250;
    // Shortest time the overlay stays up, counted from the start of the request.
    constexpr double minimumFeedbackWaitMilliseconds = 500.0;
    // Enough for a whole error page in the log; only short replies are parsed (BoundedJson).
    constexpr size_t maxFeedbackReplyBytes = 1024 * 1024;
    // How many characters of a reply that is refused for parsing the status line shows before
    // '...'.
    constexpr int feedbackExcerptLength = 100;

    /** A cancelled request ends within moments; this wait only keeps the pool from killing a
        thread that is slow to notice, which would take the host down with it.
    */
    constexpr int feedbackJobsEndTimeoutMilliseconds = CancellableWebRequest::defaultTimeoutMs + 10000;

    // A plain font of the given height that asks for the Regular style by name.
    Font makeLabelFont (float height)
    {
        return Font (height, Font::plain).withTypefaceStyle ("Regular");
    }

    // Returns a read-only label that is already added to the dialog and visible; the caller keeps
    // ownership through the pointer, while the dialog holds it only as a child.
    std::unique_ptr<Label> makeTextLabel (UserFeedbackDialog& dialog, const String& componentName,
                                          const String& text, float fontHeight,
                                          Justification justification, Colour textColour)
    {
        auto label = std::make_unique<Label> (componentName, text);
        dialog.addAndMakeVisible (*label);
        label->setFont (makeLabelFont (fontHeight));
        label->setJustificationType (justification);
        label->setEditable (false);
        label->setColour (Label::textColourId, textColour);
        label->setColour (TextEditor::textColourId, Colours::black);
        label->setColour (TextEditor::backgroundColourId, Colour (0x00000000));
        return label;
    }

    // An input field that edits on a single click and keeps its text when focus leaves; the dialog
    // listens to it, but labelTextChanged does nothing with the change.
    std::unique_ptr<Label> makeField (UserFeedbackDialog& dialog, const String& componentName)
    {
        auto field = std::make_unique<Label> (componentName, String());
        dialog.addAndMakeVisible (*field);
        field->setFont (makeLabelFont (30.0f));
        field->setJustificationType (Justification::centredLeft);
        field->setEditable (true, true, false);
        field->setColour (Label::backgroundColourId, Colour (0x20ffffff));
        field->setColour (Label::outlineColourId, feedbackFieldOutlineColour);
        field->setColour (TextEditor::textColourId, Colours::black);
        field->setColour (TextEditor::backgroundColourId, Colour (0x00000000));
        field->addListener (&dialog);
        return field;
    }

    /** Marks a field and shows its error line when the server sent an array of messages for it,
        and clears both otherwise.
    */
    void showFieldError (Component& field, Label& errorLabel, var errors)
    {
        auto& animator = Desktop::getInstance().getAnimator();

        if (errors.isArray())
        {
            field.setColour (Label::outlineColourId, feedbackErrorColour);
            // When there are several messages only the first is shown; an empty array still turns
            // the outline red but leaves the error line blank.
            errorLabel.setText (errors.size() > 0 ? errors[0].toString() : String(), dontSendNotification);
            animator.fadeIn (&errorLabel, feedbackFadeMilliseconds);
        }
        else
        {
            field.setColour (Label::outlineColourId, feedbackFieldOutlineColour);
            animator.fadeOut (&errorLabel, feedbackFadeMilliseconds);
        }
    }
}

//==============================================================================
/** What the send job needs, taken on the message thread: it touches nothing of the dialog. */
struct UserFeedbackDialog::FeedbackRequest
{
    String address;
    UrlEncodedForm form;
    // The whole DSN goes out in one header line: "Authorization: DSN " followed by the DSN.
    String headers;
};

// The overlay is added after every other child and hidden at the end, so it lies above every field
// yet starts out invisible.
UserFeedbackDialog::UserFeedbackDialog (const String& dsnToUse,
                                        const String& organisationSlugToUse,
                                        const String& projectSlugToUse,
                                        const String& eventIdToUse,
                                        const String& initialName,
                                        const String& initialEmail)
    : dsn (dsnToUse),
      organisationSlug (organisationSlugToUse),
      projectSlug (projectSlugToUse),
      eventId (eventIdToUse)
{
    title = makeTextLabel (*this, "title", TRANS ("Send crash report"), 29.4f,
                           Justification::centred, feedbackTextColour);
    subtitle = makeTextLabel (*this, "subtitle", TRANS ("Please help us solve the problem by telling us what happened."),
                              18.0f, Justification::centred, Colour (0x88ffffff));
    nameLabel = makeTextLabel (*this, "nameLabel", TRANS ("NAME"), 15.0f,
                               Justification::centredLeft, feedbackTextColour);
    emailLabel = makeTextLabel (*this, "emailLabel", TRANS ("E-MAIL"), 15.0f,
                                Justification::centredLeft, feedbackTextColour);
    commentsLabel = makeTextLabel (*this, "commentsLabel", TRANS ("WHAT HAPPENED?"), 15.0f,
                                   Justification::centredLeft, feedbackTextColour);

    name = makeField (*this, "name");
    email = makeField (*this, "email");

    send = std::make_unique<TextButton> ("send");
    addAndMakeVisible (*send);
    send->setButtonText (TRANS ("Send report"));
    send->addListener (this);
    send->setColour (TextButton::buttonColourId, Colour (0xff25a6f7));

    // A password character of 0 leaves the description shown as typed.
    comments = std::make_unique<TextEditor> ("comments", (juce_wchar) 0);
    addAndMakeVisible (*comments);
    comments->setMultiLine (true, true);
    comments->setReturnKeyStartsNewLine (true);
    comments->setReadOnly (false);
    comments->setScrollbarsShown (true);
    comments->setCaretVisible (true);
    comments->setPopupMenuEnabled (true);
    comments->setColour (TextEditor::backgroundColourId, Colour (0x20ffffff));
    comments->setColour (TextEditor::outlineColourId, Colour (0x00ffffff));
    comments->setColour (TextEditor::shadowColourId, Colour (0x00000000));
    comments->setColour (CaretComponent::caretColourId, Colours::white);
    comments->setText (String());

    // Each error line starts with this generic text; showFieldError replaces it with the server's
    // first message.
    const auto requiredText = TRANS ("This field is required.");
    nameErrors = makeTextLabel (*this, "nameErrors", requiredText, 15.0f, Justification::centredLeft, feedbackErrorColour);
    emailErrors = makeTextLabel (*this, "emailErrors", requiredText, 15.0f, Justification::centredLeft, feedbackErrorColour);
    commentsErrors = makeTextLabel (*this, "commentsErrors", requiredText, 15.0f, Justification::centredLeft, feedbackErrorColour);

    loadingOverlay = std::make_unique<LoadingOverlay>();
    addAndMakeVisible (*loadingOverlay);
    loadingOverlay->setName ("loadingOverlay");

    send->setMouseCursor (MouseCursor::PointingHandCursor);
    send->setColour (ComboBox::outlineColourId, Colour (0x00000000));

    // Error lines start hidden and are faded in only for fields the server names.
    nameErrors->setVisible (false);
    emailErrors->setVisible (false);
    commentsErrors->setVisible (false);

    name->setMouseCursor (MouseCursor::IBeamCursor);
    email->setMouseCursor (MouseCursor::IBeamCursor);

    name->setText (initialName, dontSendNotification);
    email->setText (initialEmail, dontSendNotification);

    setAlwaysOnTop (true);
    // paint draws the description's box from this Label colour id on the editor, and
    // showFieldError sets the same id; that is how an error turns the box red.
    comments->setColour (Label::outlineColourId, feedbackFieldOutlineColour);
    loadingOverlay->setVisible (false);
    setOpaque (true);
    // This call triggers resized, which does the layout; 590 is also the smallest height that
    // resized accepts.
    setSize (700, 590);
}

UserFeedbackDialog::~UserFeedbackDialog()
{
    // A running request is cancelled and its job ends before any child goes; the jobs take
    // nothing from the dialog, and a reply step that is still queued finds it gone.
    threadPool.removeAllJobs (true, feedbackJobsEndTimeoutMilliseconds);

    // Released in declaration order, title first, once the pool has ended its jobs.
    title.reset();
    subtitle.reset();
    nameLabel.reset();
    emailLabel.reset();
    commentsLabel.reset();
    name.reset();
    email.reset();
    send.reset();
    comments.reset();
    nameErrors.reset();
    emailErrors.reset();
    commentsErrors.reset();
    loadingOverlay.reset();
}

//==============================================================================
void UserFeedbackDialog::userTriedToCloseWindow()
{
    exitModalState (0);
}

void UserFeedbackDialog::paint (Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (feedbackBackgroundColour);

    g.setColour (feedbackFieldOutlineColour);
    // A one-pixel rule between the subtitle and the first caption.
    g.fillRect (40, 150, w - 80, 1);

    g.setColour (comments->findColour (Label::outlineColourId, false));
    // The same rectangle that resized gives the description editor; the editor's own outline is
    // transparent, so this line is its only border.
    g.drawRect (40, 380, w - 80, h - 490, 1);
}

void UserFeedbackDialog::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // A smaller size is raised, e.g. 300 by 600 becomes 400 by 600; setSize calls resized again,
    // and that second pass lays out the children.
    if (w < 400 || h < 590)
    {
        setSize (jmax (w, 400), jmax (h, 590));
        return;
    }

    title->setBounds (40, 40, w - 80, 30);
    subtitle->setBounds (40, 80, w - 80, 50);
    nameLabel->setBounds (40, 168, w - 80, 30);
    emailLabel->setBounds (40, 260, w - 80, 30);
    commentsLabel->setBounds (40, 350, w - 80, 30);
    name->setBounds (40, 200, w - 80, 40);
    email->setBounds (40, 290, w - 80, 40);
    send->setBounds (40, h - 80, 200, 40);
    comments->setBounds (40, 380, w - 80, h - 490);
    nameErrors->setBounds (40, 240, w - 80, 20);
    emailErrors->setBounds (40, 330, w - 80, 20);
    commentsErrors->setBounds (40, h - 110, w - 80, 20);
    loadingOverlay->setBounds (0, 0, w, h);
}

//==============================================================================
void UserFeedbackDialog::labelTextChanged (Label*)
{
}

void UserFeedbackDialog::buttonClicked (Button* button)
{
    if (button != send.get())
        return;

    // Taken on the message thread before the job exists, so a reply that arrives after the dialog
    // is deleted finds the pointer null.
    SafePointer<UserFeedbackDialog> dialog (this);

    Desktop::getInstance().getAnimator().fadeIn (loadingOverlay.get(), feedbackFadeMilliseconds);

    // The texts as the user left them, taken here: the fields belong to the message thread.
    // The job encodes them, so that a long description keeps neither thread waiting.
    FeedbackRequest request { makeUserFeedbackAddress (dsn, organisationSlug, projectSlug),
                              UrlEncodedForm().withField ("event_id", eventId.removeCharacters ("-"))
                                              .withField ("name", name->getText())
                                              .withField ("email", email->getText())
                                              .withField ("comments", comments->getText()),
                              "Authorization: DSN " + dsn };

    // The request moves into the job's lambda, which owns it from here; the job reaches the dialog
    // only through the safe pointer.
    threadPool.addJob ([request = std::move (request), dialog]
    {
        sendFeedbackJob (request, dialog);
    });
}

void UserFeedbackDialog::sendFeedbackJob (const FeedbackRequest& request, SafePointer<UserFeedbackDialog> dialog)
{
    // The minimum wait is counted from before the request, so a slow server adds no extra wait.
    const auto start = Time::getMillisecondCounterHiRes();

    // The pool's call to end its jobs cancels the request. JUCE labels a body that comes
    // without a content type as form-encoded.
    const auto answer = CancellableWebRequest (URL (request.address).withPOSTData (request.form.getBody()), true)
                            .withExtraHeaders (request.headers)
                            .withMaxReplySize (maxFeedbackReplyBytes)
                            .perform();

    // Its shouldExit turns true when the destructor ends the pool's jobs.
    auto* job = ThreadPoolJob::getCurrentThreadPoolJob();

    // The destructor ended the job: nothing is logged and nothing is posted.
    if (job->shouldExit())
        return;

    // A failed, cancelled, redirected or unfinished request gives an empty text. JUCE parses empty
    // text to no object, so handleFeedbackResponse shows the error prefix with nothing after it.
    const auto reply = answer.received ? answer.text : String();

    Logger::writeToLog (reply);

    // The overlay stays up a moment even when the server answers at once.
    for (;;)
    {
        if (job->shouldExit())
            return;

        // E.g. a reply after 120 ms leaves 380 ms, which is slept off in steps of 20 ms with an
        // exit check before each step.
        const auto remaining = minimumFeedbackWaitMilliseconds - (Time::getMillisecondCounterHiRes() - start);

        if (remaining <= 0.0)
            break;

        // At most 20 ms so that an exit request is seen quickly, and at least 1 ms so that a
        // remainder below one millisecond does not spin.
        Thread::sleep (jmin (20, jmax (1, (int) remaining)));
    }

    // The safe pointer is only read on the message thread, where the dialog is deleted.
    MessageManager::callAsync ([dialog, reply]
    {
        if (auto* d = dialog.getComponent())
            d->handleFeedbackResponse (reply);
    });
}

void UserFeedbackDialog::handleFeedbackResponse (const String& reply)
{
    const auto serverErrorText = TRANS ("Server Error. Unexpected Response: ");

    // Text that is too long, nested too deeply or not well-formed is never parsed; a
    // 70,000-character reply shows its first 100 characters and '...'.
    if (! BoundedJson::isSafeToParse (reply))
    {
        // The whole reply is in the log already.
        subtitle->setText (serverErrorText + reply.substring (0, feedbackExcerptLength) + "...", dontSendNotification);
        subtitle->setColour (Label::textColourId, feedbackErrorColour);
    }
    else if (const auto result = JSON::parse (reply); result.getDynamicObject() == nullptr)
    {
        // Not an object (JUCE counts an array as one too).
        subtitle->setText (serverErrorText + reply, dontSendNotification);
        subtitle->setColour (Label::textColourId, feedbackErrorColour);
    }
    else
    {
        // A property the reply lacks comes back void, which showFieldError treats as no error for
        // that field.
        const auto nameResult = result.getProperty ("name", {});
        const auto emailResult = result.getProperty ("email", {});
        const auto commentsResult = result.getProperty ("comments", {});
        const auto detail = result.getProperty ("detail", {});
        // When issue is missing, the fallback empty object yields a void shortId, so no thanks
        // message is shown.
        const auto shortId = result.getProperty ("issue", var (new DynamicObject())).getProperty ("shortId", {});

        // All three fields are updated on every parsed reply, so errors from an earlier send clear
        // once the server no longer names them.
        showFieldError (*name, *nameErrors, nameResult);
        showFieldError (*email, *emailErrors, emailResult);
        showFieldError (*comments, *commentsErrors, commentsResult);

        // The status line takes the first case that applies: detail, then any field error, then
        // the issue's short id, else the original prompt.
        if (detail.isString())
        {
            subtitle->setText (TRANS ("Error: ") + detail.toString(), dontSendNotification);
            subtitle->setColour (Label::textColourId, feedbackErrorColour);
        }
        else if (nameResult.isArray() || emailResult.isArray() || commentsResult.isArray())
        {
            subtitle->setText (TRANS ("Please correct the errors below."), dontSendNotification);
            subtitle->setColour (Label::textColourId, feedbackErrorColour);
        }
        else if (shortId.isString())
        {
            subtitle->setText (TRANS ("Thanks! Your issue has the ID {shortId}. We'll take care of it ASAP. "
                                      "You can update your feedback or close this window.")
                                   .replace ("{shortId}", shortId.toString()),
                               dontSendNotification);
            // Success and the prompt use the faint outline colour rather than the error red.
            subtitle->setColour (Label::textColourId, feedbackFieldOutlineColour);
        }
        else
        {
            subtitle->setText (TRANS ("Please help us solve the problem by telling us what happened."),
                               dontSendNotification);
            subtitle->setColour (Label::textColourId, feedbackFieldOutlineColour);
        }
    }

    // The box around the description is ours to draw, in the colour its field now holds.
    repaint();

    // Runs on every path, so the overlay goes away whatever the reply was.
    Desktop::getInstance().getAnimator().fadeOut (loadingOverlay.get(), feedbackFadeMilliseconds);
}

} // namespace juce
