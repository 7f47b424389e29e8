/*
 * Runs CancellableWebRequest against a local HTTP server and against ports that refuse or accept
 * and stay silent. Each test builds a request from a juce::URL and a POST flag, optionally adds
 * headers, a reply size limit, a time-out or a deadline, calls perform, and checks the Reply's
 * received, statusCode and text together with what the server recorded. A recording logger
 * captures what the request logs, and a millisecond timer bounds how long each call takes. The
 * cancellation tests run perform on another thread and end its wait by destroying or clearing a
 * thread pool, stopping a thread, calling cancel, or letting a time-out or deadline expire.
 */
#include <LocalHttpServer.h>
#include <LocalPort.h>
#include <sentry_juce/sentry_juce.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using testfixtures::LocalHttpServer;
using testfixtures::LocalPort;

namespace
{
    // The longest waitForRequestTo waits for the server to record a request, so a request that
    // never arrives fails the test instead of stalling it.
    constexpr auto requestWait = std::chrono::seconds (10);

    // Generous: these only catch a request that hangs, on a loaded machine.
    constexpr juce::uint32 hangLimitMs = 10000;

    // The loopback address at the port's number with a store path, for ports that never answer.
    juce::String storeUrlAt (const LocalPort& port)
    {
        return "http://127.0.0.1:" + juce::String (port.getPort()) + "/api/1/store/";
    }

    // Counts every header whose name matches case-insensitively, so a header sent twice shows up
    // as a count above 1.
    int countHeaders (const LocalHttpServer::Request& request, const std::string& name)
    {
        int count = 0;

        for (const auto& header : request.headers)
            count += juce::String (header.first).equalsIgnoreCase (juce::String (name)) ? 1 : 0;

        return count;
    }

    /** Keeps the lines logged while it is JUCE's current logger. */
    struct RecordingLogger : juce::Logger
    {
        // Installs itself as JUCE's logger for its lifetime; two alive at once would leave no
        // logger installed after the inner one dies.
        RecordingLogger()     { juce::Logger::setCurrentLogger (this); }
        ~RecordingLogger() override    { juce::Logger::setCurrentLogger (nullptr); }

        // Locked because the request may log from its own thread while the test reads the lines.
        void logMessage (const juce::String& message) override    { const juce::ScopedLock sl (lock); lines.add (message); }

        juce::StringArray getLines() const    { const juce::ScopedLock sl (lock); return lines; }

        juce::CriticalSection lock;
        juce::StringArray lines;
    };

    /** The milliseconds that a call takes. */
    template <typename Call>
    juce::uint32 millisecondsTakenBy (Call&& call)
    {
        // The counter is unsigned 32-bit, so the subtraction still gives the elapsed time if the
        // counter wraps between the two reads.
        const auto start = juce::Time::getMillisecondCounter();
        call();
        return juce::Time::getMillisecondCounter() - start;
    }
}

//==============================================================================
TEST (CancellableWebRequest, PostsTheBodyAndHeadersAndReadsTheReply)
{
    // A success, a client error and a server error with an empty body; received is expected true
    // for each, so any status the server answers with counts as a reply.
    const struct { int status; std::string body; } replies[] {
        { 200, "{\"id\":\"fc6d8c0c43fc4630ad850ee518f1b9d0\"}" },
        { 400, "Bad data" },
        { 500, "" },
    };

    for (const auto& r : replies)
    {
        // A new server for each reply, so waitForRequestTo sees only this pass's request.
        LocalHttpServer server;
        ASSERT_TRUE (server.isRunning());
        server.serve ("/feedback/", [&r] (const LocalHttpServer::Request&)
        {
            LocalHttpServer::Response response;
            response.status = r.status;
            response.contentType = "text/plain";
            response.body = r.body;
            return response;
        });

        // Bytes that a text conversion would not carry: a NUL and an invalid UTF-8 sequence.
        const char payload[] = { '{', 0, '\xff', '\xfe', '}' };
        // The explicit size keeps all 5 bytes, the NUL included.
        const juce::MemoryBlock body (payload, sizeof (payload));

        // createWithoutParsing keeps the query exactly as written; true goes with POST data here,
        // and the server is checked to see a POST.
        const auto reply = CancellableWebRequest (juce::URL::createWithoutParsing (server.urlFor ("/feedback/?key=1")).withPOSTData (body), true)
                               .withExtraHeaders ("Content-Type: application/json\r\nX-Extra: one")
                               .perform();

        EXPECT_TRUE (reply.received);
        EXPECT_EQ (reply.statusCode, r.status);
        EXPECT_EQ (reply.text, juce::String (r.body));

        const auto request = server.waitForRequestTo ("/feedback/", requestWait);
        ASSERT_TRUE (request.has_value());
        EXPECT_EQ (request->method, "POST");
        EXPECT_EQ (request->query(), "key=1");
        EXPECT_EQ (request->body, std::string (payload, sizeof (payload)));
        EXPECT_EQ (request->header ("Content-Type"), "application/json");
        EXPECT_EQ (request->header ("X-Extra"), "one");
        // Content-Length must be sent once and equal 5, the payload's size.
        EXPECT_EQ (countHeaders (*request, "Content-Length"), 1);
        EXPECT_EQ (request->header ("Content-Length"), std::to_string (sizeof (payload)));
    }
}

TEST (CancellableWebRequest, GetsWithTheParametersInTheAddress)
{
    LocalHttpServer server;
    server.serve ("/page", "hello", "text/plain");

    // false sends a GET, and withParameter encodes the space in the value as %20 in the query.
    const auto reply = CancellableWebRequest (juce::URL (server.urlFor ("/page")).withParameter ("a", "b c"), false).perform();

    EXPECT_TRUE (reply.received);
    EXPECT_EQ (reply.statusCode, 200);
    EXPECT_EQ (reply.text, "hello");

    const auto request = server.waitForRequestTo ("/page", requestWait);
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->method, "GET");
    EXPECT_EQ (request->query(), "a=b%20c");
}

TEST (CancellableWebRequest, ReadsNoMoreThanTheSizeLimit)
{
    LocalHttpServer server;
    server.serve ("/big", std::string (200000, 'x'), "text/plain");

    // 200000 bytes are served and the limit is 1000: the text is exactly the first 1000, and
    // received is still true, so cutting a reply short is not a failure.
    const auto reply = CancellableWebRequest (juce::URL (server.urlFor ("/big")), false)
                           .withMaxReplySize (1000)
                           .perform();

    EXPECT_TRUE (reply.received);
    EXPECT_EQ (reply.text, juce::String::repeatedString ("x", 1000));
}

// Each byte of a broken sequence reads as U+FFFD, so that nothing that walks the text later
// steps over a quote or past the end.
TEST (CancellableWebRequest, ABrokenReplyReadsAsWellFormedText)
{
    const std::string replacement ("\xef\xbf\xbd");
    // times(n) repeats the replacement n times; times(2) is 6 bytes.
    const auto times = [&] (int count) { std::string s; while (--count >= 0) s += replacement; return s; };

    // Each case gives the body served, the reply size limit and the exact text expected. In the
    // last case the limit of 3 bytes keeps "a" and the first two bytes of a three-byte character,
    // and each of those two bytes becomes a replacement.
    const struct { const char* what; std::string body; size_t maxBytes; std::string text; } cases[] {
        { "well-formed text", "G\xc3\xbc\xe2\x82\xac \xf0\x9f\x8e\xb9 \"'", 1000, "G\xc3\xbc\xe2\x82\xac \xf0\x9f\x8e\xb9 \"'" },
        { "a cut sequence at the end", "{\"a\":1}\xf0", 1000, "{\"a\":1}" + replacement },
        { "a cut sequence before a quote", "[\"\xf1\",[", 1000, "[\"" + replacement + "\",[" },
        { "a stray continuation byte", "[\"\xa2\"]", 1000, "[\"" + replacement + "\"]" },
        { "an overlong quote", "\xc0\xa2", 1000, times (2) },
        { "a surrogate", "\xed\xa0\x80", 1000, times (3) },
        { "above U+10FFFF", "\xf4\x90\x80\x80", 1000, times (4) },
        { "a five-byte form", "\xf8\x88\x80\x80\x80", 1000, times (5) },
        { "a character cut by the size limit", "a\xe2\x82\xac", 3, "a" + times (2) },
    };

    LocalHttpServer server;
    // Atomic because the handler reads it on the server's thread while the loop sets it.
    std::atomic<size_t> current { 0 };
    server.serve ("/reply", [&] (const LocalHttpServer::Request&)
    {
        LocalHttpServer::Response response;
        response.contentType = "text/plain";
        response.body = cases[current].body;
        return response;
    });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The case's index, from its address within the array.
        current = (size_t) (&c - cases);

        const auto reply = CancellableWebRequest (juce::URL (server.urlFor ("/reply")), false)
                               .withMaxReplySize (c.maxBytes)
                               .perform();

        EXPECT_TRUE (reply.received);
        // Compares raw UTF-8 bytes, so any change in how a broken byte is replaced shows up.
        EXPECT_EQ (std::string (reply.text.toRawUTF8()), c.text);
    }
}

TEST (CancellableWebRequest, AServerThatIsDownGivesNoReply)
{
    // A port that refuses connections, so perform has no server to reach.
    const LocalPort down (LocalPort::Behaviour::refusing);
    ASSERT_TRUE (down.isOpen());

    CancellableWebRequest::Reply reply;
    const auto taken = millisecondsTakenBy ([&] { reply = CancellableWebRequest (juce::URL (storeUrlAt (down)).withPOSTData ("{}"), true).perform(); });

    EXPECT_FALSE (reply.received);
    // Status 0 is what a reply that never arrived carries.
    EXPECT_EQ (reply.statusCode, 0);
    EXPECT_LT (taken, hangLimitMs);
}

//==============================================================================
// A redirect followed would take the upload's headers, its credentials among them, to another
// host, as a GET that announces a body it never sends; a 307 cannot send the body again.
TEST (CancellableWebRequest, ARedirectIsNeverFollowedAndItsLocationIsLoggedOnce)
{
    LocalHttpServer elsewhere;
    ASSERT_TRUE (elsewhere.isRunning());
    elsewhere.serve ("/elsewhere/", "taken", "text/plain");
    const auto target = elsewhere.urlFor ("/elsewhere/");

    // Five redirect statuses, each after a POST and after a GET: ten combinations.
    for (const auto status : { 301, 302, 303, 307, 308 })
    {
        for (const auto usePost : { true, false })
        {
            SCOPED_TRACE (juce::String (status) + (usePost ? " after a POST" : " after a GET"));

            // A fresh server per combination, so its request count holds only this one.
            LocalHttpServer server;
            server.serve ("/api/1/store/", [&] (const LocalHttpServer::Request&)
            {
                LocalHttpServer::Response response;
                response.status = status;
                response.headers = { { "Location", target } };
                response.body = "moved";
                return response;
            });

            const auto address = juce::URL::createWithoutParsing (server.urlFor ("/api/1/store/"));
            // Taken before the request, so the check below counts only connections this
            // combination caused.
            const auto connectionsElsewhere = elsewhere.getNumConnectionsAccepted();
            RecordingLogger logger;
            CancellableWebRequest::Reply reply;

            const auto taken = millisecondsTakenBy ([&]
            {
                // The header carries a secret, so following the redirect would carry it to the
                // other server.
                reply = CancellableWebRequest (usePost ? address.withPOSTData ("{\"event\":1}") : address, usePost)
                            .withExtraHeaders ("X-Sentry-Auth: Sentry sentry_key=public, sentry_secret=secret")
                            .perform();
            });

            // The redirect's status is kept, yet received is false and the text is empty although
            // the server sent a body.
            EXPECT_FALSE (reply.received);
            EXPECT_EQ (reply.statusCode, status);
            EXPECT_TRUE (reply.text.isEmpty());
            EXPECT_EQ (server.getRequests().size(), 1u);
            // Exactly one logged line, with the status and the Location target.
            EXPECT_EQ (logger.getLines().joinIntoString ("\n"),
                       "Redirect not followed: HTTP " + juce::String (status) + ", Location: " + juce::String (target));
            EXPECT_LT (taken, hangLimitMs);

            // Not even a connection reaches the other server.
            EXPECT_EQ (elsewhere.getNumConnectionsAccepted(), connectionsElsewhere);
        }
    }

    // After all ten combinations the other server has recorded no request.
    EXPECT_TRUE (elsewhere.getRequests().empty());
}

//==============================================================================
// A server that takes the connection and never answers: every way of ending the wait.
TEST (CancellableWebRequest, ASilentServerIsLeftByEveryBound)
{
    enum class Ending { poolDestroyed, poolJobsRemoved, threadAskedToExit, cancelledFromElsewhere, timeOut, deadline };

    const struct { Ending ending; const char* name; } cases[] {
        { Ending::poolDestroyed,          "the pool is destroyed" },
        { Ending::poolJobsRemoved,        "the pool's jobs are removed with interruption" },
        { Ending::threadAskedToExit,      "its thread is asked to exit" },
        { Ending::cancelledFromElsewhere, "cancel() from another thread" },
        { Ending::timeOut,                "its time-out" },
        { Ending::deadline,               "its deadline" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A port that accepts the connection and never answers, so perform waits until something
        // ends it.
        const LocalPort silent (LocalPort::Behaviour::silent);
        ASSERT_TRUE (silent.isOpen());

        std::promise<CancellableWebRequest::Reply> replyPromise;
        auto replyFuture = replyPromise.get_future();
        // Hands the test a pointer to the request on run's stack; it is valid only while perform
        // runs.
        std::promise<CancellableWebRequest*> startedPromise;
        auto started = startedPromise.get_future();

        // For the timeOut and deadline cases, the request itself ends after about 1000 ms; the
        // other cases rely on the test to end it.
        const auto run = [&]
        {
            CancellableWebRequest request (juce::URL (storeUrlAt (silent)).withPOSTData ("{}"), true);

            if (c.ending == Ending::timeOut)
                request.withTimeoutMs (1000);

            if (c.ending == Ending::deadline)
                request.withDeadline (juce::Time::getMillisecondCounter() + 1000);

            // Set before perform so that the test can reach the request while it waits.
            startedPromise.set_value (&request);
            replyPromise.set_value (request.perform());
        };

        // The request must be waiting on the server before it is asked to end.
        const auto whenWaiting = [&]
        {
            auto* request = started.get();
            juce::Thread::sleep (300);
            return request;
        };

        juce::uint32 taken = 0;

        switch (c.ending)
        {
            case Ending::poolDestroyed:
            case Ending::poolJobsRemoved:
            {
                // One thread, so the job runs at once on it.
                auto pool = std::make_unique<juce::ThreadPool> (1);
                pool->addJob (run);
                whenWaiting();

                taken = millisecondsTakenBy ([&]
                {
                    // Destroying the pool, or removing its jobs with interruption, must end the
                    // wait within the pool's 5000 ms limit.
                    if (c.ending == Ending::poolDestroyed)
                        pool.reset();
                    else
                        EXPECT_TRUE (pool->removeAllJobs (true, 5000));
                });
                break;
            }

            case Ending::threadAskedToExit:
            {
                struct RequestThread : juce::Thread
                {
                    explicit RequestThread (std::function<void()> f) : juce::Thread ("request"), work (std::move (f)) {}
                    void run() override    { work(); }
                    std::function<void()> work;
                };

                RequestThread thread (run);
                thread.startThread();
                whenWaiting();
                // stopThread asks the thread to exit and waits up to 5000 ms for it.
                taken = millisecondsTakenBy ([&] { EXPECT_TRUE (thread.stopThread (5000)); });
                break;
            }

            case Ending::cancelledFromElsewhere:
            {
                std::thread thread (run);
                auto* request = whenWaiting();
                // cancel comes from this thread; the time counts until run has set the reply.
                taken = millisecondsTakenBy ([&] { request->cancel(); replyFuture.wait(); });
                thread.join();
                break;
            }

            case Ending::timeOut:
            case Ending::deadline:
            {
                std::thread thread (run);
                // Nothing is done here; the time measured is how long the request's own time-out
                // or deadline takes to end it.
                taken = millisecondsTakenBy ([&] { replyFuture.wait(); });
                thread.join();
                break;
            }
        }

        // In every case the reply must be ready at once, since each ending either waited for it or
        // joined the thread that sets it.
        ASSERT_EQ (replyFuture.wait_for (std::chrono::seconds (0)), std::future_status::ready);
        const auto reply = replyFuture.get();
        EXPECT_FALSE (reply.received);
        EXPECT_EQ (reply.statusCode, 0);

        // Well inside the 5 s after which a pool or thread would kill the stuck thread.
        EXPECT_LT (taken, 4000u);
    }
}

TEST (CancellableWebRequest, AJobAskedToExitBeforeItsRequestSendsNothing)
{
    LocalHttpServer server;
    server.serve ("/store/", "{}", "application/json");

    std::promise<CancellableWebRequest::Reply> replyPromise;
    auto replyFuture = replyPromise.get_future();
    // jobStarted tells the test the job is running; exitSignalled holds the job back until
    // removeAllJobs has asked it to exit.
    juce::WaitableEvent jobStarted, exitSignalled;

    juce::ThreadPool pool (1);
    pool.addJob ([&]
    {
        jobStarted.signal();
        exitSignalled.wait (5000);
        // The request starts only after the job has been asked to exit, so perform must return
        // without sending.
        replyPromise.set_value (CancellableWebRequest (juce::URL (server.urlFor ("/store/")).withPOSTData ("{}"), true).perform());
    });

    ASSERT_TRUE (jobStarted.wait (5000));
    // On its own thread because removeAllJobs waits for the job, which is waiting for this thread
    // to signal exitSignalled.
    std::thread remover ([&] { pool.removeAllJobs (true, 5000); });

    // Give removeAllJobs the time to signal the job before it lets the job go on.
    juce::Thread::sleep (200);
    exitSignalled.signal();
    remover.join();

    ASSERT_EQ (replyFuture.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    EXPECT_FALSE (replyFuture.get().received);
    EXPECT_TRUE (server.getRequests().empty());
}

TEST (CancellableWebRequest, ADeadlineEndsAReplyThatKeepsTrickling)
{
    // Fast enough for the stall time-out never to fire, far too slow to end in time.
    LocalHttpServer server;
    server.serve ("/slow", [] (const LocalHttpServer::Request&)
    {
        LocalHttpServer::Response response;
        response.contentType = "text/plain";
        response.body = std::string (100000, 'x');
        // At 400 bytes per second the 100000 bytes would take 250 s, far beyond the 1500 ms
        // deadline.
        response.trickleBytesPerSecond = 400;
        return response;
    });

    CancellableWebRequest::Reply reply;
    const auto taken = millisecondsTakenBy ([&]
    {
        reply = CancellableWebRequest (juce::URL (server.urlFor ("/slow")), false)
                    .withDeadline (juce::Time::getMillisecondCounter() + 1500)
                    .perform();
    });

    EXPECT_FALSE (reply.received);
    // The deadline is 1500 ms, so 5000 ms leaves margin on a loaded machine while still catching a
    // request that runs to the end of the body.
    EXPECT_LT (taken, 5000u);
}
