#include "capturetestsupport.h"

#include <LocalPort.h>

#include <atomic>

using namespace captureTests;
using testfixtures::LocalPort;

namespace
{
    sentry::transports::PreparedHttpRequest storeRequest (const std::string& url, const std::string& payload)
    {
        return { url, "POST",
                 { "x-sentry-auth:Sentry sentry_key=k, sentry_version=7",
                   "content-type:application/json",
                   "content-length:" + std::to_string (payload.size()) },
                 payload };
    }
}

//==============================================================================
TEST_F (CaptureTest, APreparedRequestArrivesAsPreparedWithOneContentLength)
{
    // A NUL and bytes that are no UTF-8: a text conversion would not carry them.
    const std::string payload ("{\"message\":\"a\0\xff\"}", 18);

    const struct { const char* target; const char* path; const char* query; } cases[] {
        { "/api/42/store/",                        "/api/42/store/", "" },
        { "/api/42/store/?sentry_key=k&extra=a%2Cb", "/api/42/store/", "sentry_key=k&extra=a%2Cb" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);

        LocalHttpServer server;
        server.serve (c.path, "{\"id\":\"x\"}", "application/json");
        startSentry ("http://k@127.0.0.1:" + std::to_string (server.getPort()) + "/42");
        juce::Logger::writeToLog ("before the request");

        EXPECT_TRUE (sendPreparedRequest (storeRequest (server.urlFor (c.target), payload)));

        const auto request = server.waitForRequestTo (c.path, requestWait);
        ASSERT_TRUE (request.has_value());
        EXPECT_EQ (request->method, "POST");
        EXPECT_EQ (request->target, c.target);
        EXPECT_EQ (request->query(), c.query);
        EXPECT_EQ (request->body, payload);
        EXPECT_EQ (request->header ("x-sentry-auth"), "Sentry sentry_key=k, sentry_version=7");
        EXPECT_EQ (request->header ("content-type"), "application/json");
        EXPECT_EQ (countHeaders (*request, "content-length"), 1);
        EXPECT_EQ (request->header ("content-length"), std::to_string (payload.size()));

        EXPECT_EQ (logLinesAfter ("before the request"), juce::StringArray ({ "{\"id\":\"x\"}" }));
        delete Sentry::getInstanceWithoutCreating();
    }
}

TEST_F (CaptureTest, APreparedRequestThatGetsNoAnswerLogsNothing)
{
    const LocalPort down (LocalPort::Behaviour::refusing);
    startSentry ("http://k@127.0.0.1:" + std::to_string (down.getPort()) + "/42");
    juce::Logger::writeToLog ("before the request");

    EXPECT_TRUE (sendPreparedRequest (storeRequest ("http://127.0.0.1:" + std::to_string (down.getPort()) + "/api/42/store/", "{}")));
    EXPECT_TRUE (logLinesAfter ("before the request").isEmpty());
}

//==============================================================================
// A job still running when the object begins to close may queue more work; none of it runs,
// and nothing builds a new object while the old one dies.
TEST_F (CaptureTest, NoJobIsQueuedOnceTheObjectIsClosing)
{
    startSentry ("http://k@127.0.0.1:9/42");

    struct ExitSignal : juce::Thread::Listener
    {
        void exitSignalSent() override    { sent.signal(); }
        juce::WaitableEvent sent;
    };

    juce::WaitableEvent running;
    std::atomic<bool> laterJobRan { false }, objectSeenByLaterJob { false };

    Sentry::addBackgroundJob ([&]
    {
        ExitSignal exitSignal;
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        job->addListener (&exitSignal);
        running.signal();

        // The destructor has begun its sweep: queue as the transport and the capture do.
        if (exitSignal.sent.wait (10000))
            Sentry::addBackgroundJob ([&]
            {
                laterJobRan = true;
                objectSeenByLaterJob = Sentry::getInstanceWithoutCreating() != nullptr;
            });

        job->removeListener (&exitSignal);

        // Give the pool's thread a chance to take a job queued meanwhile.
        juce::Thread::sleep (100);
    });

    ASSERT_TRUE (running.wait (10000));
    delete Sentry::getInstanceWithoutCreating();

    // Long enough for a stray job to have run on a thread left behind.
    juce::Thread::sleep (200);
    EXPECT_FALSE (laterJobRan);
    EXPECT_FALSE (objectSeenByLaterJob);
    EXPECT_EQ (Sentry::getInstanceWithoutCreating(), nullptr);
}
