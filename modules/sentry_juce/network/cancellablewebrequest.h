#pragma once

/** One HTTP request whose every wait is bounded and which the thread running it can call off.

    perform() blocks, so run it on a background thread, never on the message or audio thread.
    When that thread is a juce::ThreadPool job, the pool's request to end its jobs (its
    destructor, removeAllJobs with interruption) cancels the request; on any other juce::Thread,
    signalThreadShouldExit() does. Any thread may also call cancel().

    A silent connection ends after the time-out (connecting, or no data moving either way);
    the reply is read up to a size limit, and an optional deadline bounds the whole exchange.

    Redirects are never followed: a redirected upload would reach the new address as a GET
    that still carries its headers (the credentials among them), or fail for want of a body
    to send again. A 3xx reply ends the request unanswered, and its Location is logged once.

    @code
    const auto reply = CancellableWebRequest (url.withPOSTData (json), true)
                           .withExtraHeaders ("Content-Type: application/json")
                           .perform();

    if (reply.received)
        juce::Logger::writeToLog (juce::String (reply.statusCode) + " " + reply.text);
    @endcode
*/
class CancellableWebRequest
{
public:
    /** What came back. */
    struct Reply
    {
        /** True when the server answered and its reply was read to its end or to the size
            limit; false for no connection, a time-out, a cancel, a redirect or a reply cut
            off midway.
        */
        bool received = false;
        /** The HTTP status of the reply; 0 when none arrived. */
        int statusCode = 0;
        /** The reply's body read as UTF-8, at most the size limit's worth of bytes; each byte
            that is no part of a well-formed character (a sequence cut by the limit too) reads
            as U+FFFD. */
        juce::String text;
    };

    static constexpr int defaultTimeoutMs = 20000;
    static constexpr size_t defaultMaxReplyBytes = 64 * 1024;

    /** A POST sends the URL's POST data, files to upload or parameters as the body; otherwise
        it is a GET with the parameters in the address.
    */
    CancellableWebRequest (const juce::URL& url, bool usePost);
    ~CancellableWebRequest();

    /** Header lines to send, separated by line ends. */
    CancellableWebRequest& withExtraHeaders (const juce::String& headers);
    /** The longest wait for the connection and for data to move; more than 0. */
    CancellableWebRequest& withTimeoutMs (int timeoutMs);
    /** The most bytes of the reply's body that are read. */
    CancellableWebRequest& withMaxReplySize (size_t maxBytes);
    /** The request ends, unanswered, once juce::Time::getMillisecondCounter() passes this. */
    CancellableWebRequest& withDeadline (juce::uint32 millisecondCounter);

    /** Sends the request and reads the reply. Call it once. */
    Reply perform();

    /** Calls the request off from any thread: perform() returns soon after, unanswered. */
    void cancel();

private:
    class ExitSignalListener;
    class UploadProgressListener;

    bool isPastDeadline() const noexcept;
    bool shouldStop() const noexcept;

    juce::WebInputStream stream;
    std::atomic<bool> cancelled { false };
    int timeoutMs = defaultTimeoutMs;
    size_t maxReplyBytes = defaultMaxReplyBytes;
    std::optional<juce::uint32> deadline;
    juce::String extraHeaders;

    JUCE_DECLARE_NON_COPYABLE (CancellableWebRequest)
};
