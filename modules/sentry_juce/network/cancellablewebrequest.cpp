#include "cancellablewebrequest.h"

/** Forwards the exit signal of the pool job or thread that runs a request to its cancel().
    The listener lists call under their own lock, which removal takes too: once this object
    is gone, no signal reaches the request any more.
*/
class CancellableWebRequest::ExitSignalListener : private juce::Thread::Listener
{
public:
    explicit ExitSignalListener (CancellableWebRequest& requestToCancel)
        : request (requestToCancel),
          job (juce::ThreadPoolJob::getCurrentThreadPoolJob()),
          thread (job == nullptr ? juce::Thread::getCurrentThread() : nullptr)
    {
        if (job != nullptr)
            job->addListener (this);
        else if (thread != nullptr)
            thread->addListener (this);

        // A signal sent before the listener was added would otherwise be missed.
        if ((job != nullptr && job->shouldExit()) || (thread != nullptr && thread->threadShouldExit()))
            request.cancel();
    }

    ~ExitSignalListener() override
    {
        if (job != nullptr)
            job->removeListener (this);
        else if (thread != nullptr)
            thread->removeListener (this);
    }

private:
    void exitSignalSent() override    { request.cancel(); }

    CancellableWebRequest& request;
    juce::ThreadPoolJob* const job;
    juce::Thread* const thread;

    JUCE_DECLARE_NON_COPYABLE (ExitSignalListener)
};

/** Ends an upload that was cancelled or ran past its deadline while its body was going out. */
class CancellableWebRequest::UploadProgressListener : public juce::WebInputStream::Listener
{
public:
    explicit UploadProgressListener (const CancellableWebRequest& requestToWatch)
        : request (requestToWatch)
    {
    }

    bool postDataSendProgress (juce::WebInputStream&, int, int) override
    {
        return ! request.shouldStop();
    }

private:
    const CancellableWebRequest& request;
};

//==============================================================================
CancellableWebRequest::CancellableWebRequest (const juce::URL& url, bool usePost)
    : stream (url, usePost)
{
}

CancellableWebRequest::~CancellableWebRequest() = default;

CancellableWebRequest& CancellableWebRequest::withExtraHeaders (const juce::String& headers)
{
    extraHeaders = headers;
    return *this;
}

CancellableWebRequest& CancellableWebRequest::withTimeoutMs (int newTimeoutMs)
{
    jassert (newTimeoutMs > 0);
    timeoutMs = juce::jmax (1, newTimeoutMs);
    return *this;
}

CancellableWebRequest& CancellableWebRequest::withMaxReplySize (size_t maxBytes)
{
    maxReplyBytes = maxBytes;
    return *this;
}

CancellableWebRequest& CancellableWebRequest::withDeadline (juce::uint32 millisecondCounter)
{
    deadline = millisecondCounter;
    return *this;
}

CancellableWebRequest::Reply CancellableWebRequest::perform()
{
    const ExitSignalListener exitSignalListener (*this);

    // A connection time-out of 0 would leave curl without any limit on a silent server.
    auto connectionTimeoutMs = timeoutMs;

    if (deadline.has_value())
        connectionTimeoutMs = juce::jlimit (1, timeoutMs, (int) (*deadline - juce::Time::getMillisecondCounter()));

    stream.withConnectionTimeout (connectionTimeoutMs)
          .withNumRedirectsToFollow (0);

    if (extraHeaders.isNotEmpty())
        stream.withExtraHeaders (extraHeaders);

    if (shouldStop())
        return {};

    UploadProgressListener uploadProgressListener (*this);

    if (! stream.connect (&uploadProgressListener) || stream.isError() || shouldStop())
        return {};

    Reply reply;
    reply.statusCode = stream.getStatusCode();

    if (reply.statusCode >= 300 && reply.statusCode <= 399)
    {
        const auto location = stream.getResponseHeaders().getValue ("Location", {});
        juce::Logger::writeToLog ("Redirect not followed: HTTP " + juce::String (reply.statusCode)
                                  + ", Location: " + excerptForLog (location));
        return reply;
    }

    // JUCE's read waits until it has all the bytes asked for: small reads let the deadline
    // and a cancel be seen while a slow server trickles its reply (the stall time-out only
    // ends one that sends less than 100 bytes a second).
    juce::MemoryOutputStream body;
    char buffer[256];

    while (body.getDataSize() < maxReplyBytes && ! stream.isExhausted() && ! shouldStop())
    {
        const auto wanted = (int) juce::jmin (sizeof (buffer), maxReplyBytes - body.getDataSize());
        const auto bytesRead = stream.read (buffer, wanted);

        if (bytesRead <= 0)
            break;

        body.write (buffer, (size_t) bytesRead);
    }

    // A stall, a cancel or the deadline in the middle of the body leaves the reply unfinished.
    if (stream.isError() || shouldStop())
        return {};

    reply.received = true;
    // Broken bytes from the server are never handed on: they could lead any reader of the
    // text astray, or past its end.
    reply.text = WellFormedUtf8::toString (body.getData(), body.getDataSize());
    return reply;
}

void CancellableWebRequest::cancel()
{
    cancelled = true;
    stream.cancel();
}

bool CancellableWebRequest::isPastDeadline() const noexcept
{
    return deadline.has_value() && (int) (juce::Time::getMillisecondCounter() - *deadline) > 0;
}

bool CancellableWebRequest::shouldStop() const noexcept
{
    return cancelled || isPastDeadline();
}
