#include "backgroundtransport.h"

namespace
{
    /** The prepared header lines, each ended by CR LF, without content-length: JUCE sends
        its own for the body, and a second one makes proxies reject the request.
    */
    juce::String joinHeaderLines (const std::vector<std::string>& lines)
    {
        juce::String joined;

        for (const auto& line : lines)
        {
            const auto header = juce::String::fromUTF8 (line.c_str());

            if (! header.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase ("content-length"))
                joined << header << "\r\n";
        }

        return joined;
    }

    bool poolAskedJobToExit()
    {
        const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        return job != nullptr && job->shouldExit();
    }
}

//==============================================================================
void backgroundTransport (const sentry_envelope_t* envelope, void*)
{
    // The envelope lives only during this call; the copy shares its event. The job is never
    // dropped: the capture that queued it has sent its attachments already, and the event
    // takes that capture's place among the jobs that wait.
    sentry::transports::Envelope copy (*envelope);
    const auto bytesHeld = copy.getEvent().toJson().size();

    Sentry::addBackgroundJob ([copy = std::move (copy)] { sendEnvelopeJob (copy); }, bytesHeld);
}

void sendEnvelopeJob (const sentry::transports::Envelope& envelope)
{
    envelope.for_each_request (sendPreparedRequest);
}

bool sendPreparedRequest (sentry::transports::PreparedHttpRequest&& prepared_request)
{
    using juce::String;

    const auto isPost = String (prepared_request.method) == "POST";
    SENTRY_ASSERT (String(prepared_request.method) == "POST" || String(prepared_request.method) == "GET");

    // Without parsing, a query in the address stays part of it; the payload goes out as bytes.
    auto url = juce::URL::createWithoutParsing (String::fromUTF8 (prepared_request.url.c_str()));

    if (isPost)
        url = url.withPOSTData (juce::MemoryBlock (prepared_request.payload.data(), prepared_request.payload.size()));

    const auto reply = CancellableWebRequest (url, isPost)
                           .withExtraHeaders (joinHeaderLines (prepared_request.headers))
                           .perform();

    if (reply.received)
        juce::Logger::writeToLog (excerptForLog (reply.text));

    return ! poolAskedJobToExit();
}
