#pragma once

namespace juce
{

/** A native form in which the user describes a crash and sends it to the user-feedback
    endpoint of the Sentry server of a DSN: a heading, a status line, three captioned fields
    with an error line each, a send button and an overlay that covers the form while a request
    runs.

    The dialog is self-contained: it uses only what its creator hands it. Show it as a window of
    its own or inside another component, modal or not; the close button of its window ends a
    modal state with the result 0, and deleting it is up to its owner. It may be deleted at any
    time, also while a request runs: the request is cancelled and its reply is dropped.
*/
class UserFeedbackDialog : public Component,
                           public Label::Listener,
                           public Button::Listener
{
public:
    /** Pre-fills the name and e-mail fields. It neither goes on the desktop nor turns modal. */
    UserFeedbackDialog (const String& dsn,
                        const String& organisationSlug,
                        const String& projectSlug,
                        const String& eventId,
                        const String& name,
                        const String& email);

    ~UserFeedbackDialog() override;

    void userTriedToCloseWindow() override;
    void paint (Graphics&) override;
    void resized() override;

    void labelTextChanged (Label*) override;
    void buttonClicked (Button*) override;

    class LoadingOverlay;

private:
    struct FeedbackRequest;

    static void sendFeedbackJob (const FeedbackRequest&, SafePointer<UserFeedbackDialog>);
    void handleFeedbackResponse (const String& reply);

    String dsn;
    String organisationSlug;
    String projectSlug;
    String eventId;
    ThreadPool threadPool;
    std::unique_ptr<Label> title;
    std::unique_ptr<Label> subtitle;
    std::unique_ptr<Label> nameLabel;
    std::unique_ptr<Label> emailLabel;
    std::unique_ptr<Label> commentsLabel;
    std::unique_ptr<Label> name;
    std::unique_ptr<Label> email;
    std::unique_ptr<TextButton> send;
    std::unique_ptr<TextEditor> comments;
    std::unique_ptr<Label> nameErrors;
    std::unique_ptr<Label> emailErrors;
    std::unique_ptr<Label> commentsErrors;
    std::unique_ptr<LoadingOverlay> loadingOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserFeedbackDialog)
};

} // namespace juce
