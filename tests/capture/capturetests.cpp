#include "capturetestsupport.h"

#include <LocalPort.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <typeinfo>

using namespace captureTests;
using testfixtures::LocalPort;
using Endpoint = StandInSentryServer::Endpoint;

namespace
{
    /** A caller of the capture with a known place in the code, to find in the event's stack. */
    [[gnu::noinline]] void captureMessageFromHere (sentry_level_t level, const juce::String& message, const juce::String& logger)
    {
        // The return address of this call lies inside this function's body, and stackHoldsFrameOf
        // looks for that address in the captured stack.
        Sentry::captureMessage (level, message, logger);
        asm volatile ("");   // keeps the call from becoming a jump
    }

    // Walks the frames of every thread under "threads.values" and reports whether any instruction
    // address lies strictly between the function's start and 256 bytes past it. For example, with
    // a start of 0x1000, an address of 0x1080 matches, while 0x1000 and 0x1100 do not.
    bool stackHoldsFrameOf (const juce::var& event, const void* function)
    {
        const auto start = reinterpret_cast<juce::pointer_sized_uint> (function);

        // If "threads" or its "values" array is absent, getArray yields null and the function
        // returns false.
        if (const auto* threads = lookUp (event, { "threads" }).getProperty ("values", {}).getArray())
            for (const auto& thread : *threads)
                if (const auto* frames = lookUp (thread, { "stacktrace", "frames" }).getArray())
                    for (const auto& frame : *frames)
                    {
                        // The event carries each address as a hex string, so it is parsed back
                        // into an integer before it is compared with the function pointer.
                        const auto address = (juce::pointer_sized_uint) frame.getProperty ("instruction_addr", {})
                                                                             .toString().getHexValue64();

                        if (address > start && address < start + 256)
                            return true;
                    }

        return false;
    }

    // The attachment path uses the event id with its dashes removed, so
    // fc6d8c0c-43fc-4630-ad85-0ee518f1b9d0 becomes fc6d8c0c43fc4630ad850ee518f1b9d0.
    juce::String withoutDashes (const juce::String& eventId)    { return eventId.removeCharacters ("-"); }

    std::string attachmentsQuery()
    {
        // The attachment upload's query must equal this string exactly, because the test compares
        // it with EXPECT_EQ, so the client name and version here have to match what the uploader
        // sends.
        return "sentry_key=" + StandInSentryServer::getPublicKey() + "&sentry_version=7&sentry_client=sentry-native/0.1.4";
    }

    LocalHttpServer::Response textReply (int status, const std::string& text)
    {
        LocalHttpServer::Response reply;
        reply.status = status;
        reply.contentType = "text/plain";
        reply.body = text;
        return reply;
    }

    LocalHttpServer::Response stalledReply()
    {
        LocalHttpServer::Response reply;
        reply.neverAnswer = true;
        return reply;
    }

    /** The two requests of one capture, once its event has reached the store endpoint. */
    struct CaptureRequests
    {
        StandInSentryServer::Upload attachments, store;
        juce::var event;
    };

    // Polls every 10 ms until the store endpoint holds more than captureIndex uploads, or until
    // requestWait has passed. It then pairs the captureIndex-th attachment upload with the
    // captureIndex-th store upload and parses the store body as JSON. The pairing assumes one
    // attachment upload and one store upload per capture, in the same order. For example,
    // captureIndex 1 waits for a second store upload.
    std::optional<CaptureRequests> waitForCapture (const StandInSentryServer& server, size_t captureIndex = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + requestWait;

        while (server.getUploadsTo (Endpoint::store).size() <= captureIndex)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        const auto attachments = server.getUploadsTo (Endpoint::attachments);
        const auto stores = server.getUploadsTo (Endpoint::store);

        // The attachment list can be shorter than the store list, for instance when a capture's
        // attachment upload never reached the server; that case also counts as no capture.
        if (attachments.size() <= captureIndex || stores.size() <= captureIndex)
            return std::nullopt;

        return CaptureRequests { attachments[captureIndex], stores[captureIndex],
                                 juce::JSON::parse (juce::String (stores[captureIndex].request.body)) };
    }
}

//==============================================================================
TEST_F (CaptureTest, AMessageGoesOutAsAnAttachmentUploadAndThenAsAnEvent)
{
    // One case has a named logger and one an empty logger, so that the test can check that an
    // empty logger leaves the field out of the event.
    const struct { sentry_level_t level; const char* levelName; const char* logger; } cases[] {
        { SENTRY_LEVEL_WARNING, "warning", "quorzel.engine" },
        { SENTRY_LEVEL_ERROR,   "error",   "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelName);

        // Each case gets its own server, so getRequests().front() below can only be this case's
        // first request.
        StandInSentryServer server (eventIdText);
        ASSERT_TRUE (server.isRunning());
        // The body "stored" comes back later in the log as "Response:stored".
        server.setReply (Endpoint::attachments, textReply (200, "stored"));

        startSentry (server.getDsn());
        juce::Logger::writeToLog ("before the capture");

        captureMessageFromHere (c.level, juce::String::fromUTF8 ("Something odd: caf\xc3\xa9"), c.logger);

        const auto capture = waitForCapture (server);
        ASSERT_TRUE (capture.has_value());
        // Lets the log lines written for the server replies land before they are read below.
        waitUntilBackgroundJobsHaveRun();

        // The event, with the scope of the Sentry object.
        const auto& event = capture->event;
        const auto eventId = lookUp (event, { "event_id" }).toString();
        // 36 characters is the length of a UUID written with its dashes.
        EXPECT_EQ (eventId.length(), 36);
        EXPECT_EQ (lookUp (event, { "level" }).toString(), c.levelName);
        // An empty logger must leave the field void, and a named one must set it.
        EXPECT_EQ (lookUp (event, { "logger" }).isVoid(), *c.logger == 0);

        if (*c.logger != 0)
            EXPECT_EQ (lookUp (event, { "logger" }).toString(), c.logger);

        EXPECT_EQ (lookUp (event, { "message", "formatted" }).toString(), juce::String::fromUTF8 ("Something odd: caf\xc3\xa9"));
        EXPECT_TRUE (stackHoldsFrameOf (event, reinterpret_cast<const void*> (&captureMessageFromHere)));
        EXPECT_EQ (lookUp (event, { "extra", "JUCE Version" }).toString(), juce::SystemStats::getJUCEVersion());
        EXPECT_EQ (lookUp (event, { "user", "username" }).toString(), juce::SystemStats::getFullUserName());
        EXPECT_TRUE (lookUp (event, { "tags" }).hasProperty ("Plugin Host"));
        EXPECT_TRUE (lookUp (event, { "contexts", "os" }).hasProperty ("name"));

        // The log as it stood at the capture.
        const auto log = Sentry::getLogFileContents();
        const auto eventLog = lookUp (event, { "extra", "Log" }).toString();
        EXPECT_TRUE (eventLog.contains ("before the capture"));
        // The event holds the log as it stood at the capture, and lines written since then only
        // extend it, so the current log must begin with it.
        EXPECT_TRUE (log.startsWith (eventLog));

        // The event's own request, its three headers once each.
        const auto& store = capture->store.request;
        EXPECT_EQ (store.method, "POST");
        EXPECT_EQ (store.target, StandInSentryServer::getStorePath());
        EXPECT_EQ (store.header ("Content-Type"), "application/json");
        // The key must start at offset 7 of the auth header. If the header is missing,
        // value_or("") makes find return npos, and the check fails.
        EXPECT_EQ (store.header ("x-sentry-auth").value_or ("").find ("sentry_key=" + StandInSentryServer::getPublicKey()), 7u);
        EXPECT_EQ (countHeaders (store, "Content-Length"), 1);
        // Content-Length must appear exactly once and must equal the body's byte count.
        EXPECT_EQ (store.header ("Content-Length"), std::to_string (store.body.size()));

        // The attachments first, to the event's own address.
        const auto& upload = capture->attachments;
        EXPECT_EQ (upload.request.method, "POST");
        EXPECT_EQ (upload.request.path(), StandInSentryServer::getAttachmentsPathPrefix() + withoutDashes (eventId).toStdString() + "/attachments/");
        EXPECT_EQ (upload.request.query(), attachmentsQuery());
        // The first request this server saw is the attachment upload, which shows that attachments
        // go out before the event.
        EXPECT_EQ (server.getRequests().front().target, upload.request.target);

        ASSERT_TRUE (upload.parts.has_value());
        // Exactly two parts are expected, in a fixed order: the minidump first, then the log file.
        ASSERT_EQ (upload.parts->size(), 2u);

        const auto& minidump = upload.parts->at (0);
        EXPECT_EQ (minidump.name, "upload_file_minidump");
        EXPECT_EQ (minidump.fileName, "upload_file_minidump");
        EXPECT_EQ (minidump.contentType, "application/octet-stream");
        EXPECT_TRUE (isReadableMinidump (minidump.content, home));

        // The log file's part name is the name of the first attachment registered in the native
        // options.
        const auto logFileName = sentry_get_options()->attachments.at (0).name;
        const auto& logPart = upload.parts->at (1);
        EXPECT_EQ (logPart.name, logFileName);
        EXPECT_EQ (logPart.fileName, logFileName);
        EXPECT_EQ (logPart.contentType, "application/octet-stream");
        // The log may have grown since the upload, so the uploaded content only has to be a prefix
        // of the current log.
        EXPECT_TRUE (log.startsWith (juce::String::fromUTF8 (logPart.content.data(), (int) logPart.content.size())));

        // Both log lines, the reply of the store endpoint after them; no dump left behind.
        const auto linesAfter = logLinesAfter ("before the capture");
        // After the marker the log must hold the sending line, the attachment reply prefixed with
        // "Response:", and the store endpoint's JSON body with the event id, and nothing else.
        const juce::StringArray expectedLines { "Sending attachments for event " + eventId + "...",
                                                "Response:stored",
                                                juce::String ("{\"id\":\"") + eventIdText + "\"}" };
        EXPECT_EQ (linesAfter, expectedLines);
        EXPECT_TRUE (minidumpsLeft().isEmpty());

        // Deleting the singleton resets the state, so the next case's startSentry begins from a
        // fresh object.
        delete Sentry::getInstanceWithoutCreating();
    }
}

TEST_F (CaptureTest, AnExceptionIsOneObjectWithItsTypeAndText)
{
    const std::runtime_error runtimeError ("the stream ended early");

    // Covers three forms of captureException: an explicit type name with text, a std::exception
    // whose type is its typeid name, and a failed_assertion whose text is built from the
    // expression, file and line, as in "Failed assertion 'a != b' in x/y:7".
    const struct { std::function<void()> capture; std::string type, value; } cases[] {
        { [] { Sentry::captureException ("SampleLoadError", "no sound for key 58"); }, "SampleLoadError", "no sound for key 58" },
        { [&] { Sentry::captureException (runtimeError); }, typeid (std::runtime_error).name(), "the stream ended early" },
        { [] { Sentry::captureException (failed_assertion ("a != b", "x/y", 7)); }, typeid (failed_assertion).name(), "Failed assertion 'a != b' in x/y:7" },
    };

    StandInSentryServer server (eventIdText);
    startSentry (server.getDsn());

    // All cases share one server, so capture i is the i-th pair of uploads, and each earlier pair
    // has already arrived.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        cases[i].capture();

        const auto capture = waitForCapture (server, i);
        ASSERT_TRUE (capture.has_value());

        const auto exception = lookUp (capture->event, { "exception" });
        // The exception must be a single object rather than an array, and its thread_id must be
        // the integer 0.
        ASSERT_TRUE (exception.isObject()) << juce::JSON::toString (exception);
        EXPECT_EQ (lookUp (exception, { "type" }).toString(), juce::String (cases[i].type));
        EXPECT_EQ (lookUp (exception, { "value" }).toString(), juce::String (cases[i].value));
        EXPECT_TRUE (lookUp (exception, { "thread_id" }).isInt());
        EXPECT_EQ ((int) lookUp (exception, { "thread_id" }), 0);
    }
}

TEST_F (CaptureTest, TwoCapturesInARowArriveInOrder)
{
    StandInSentryServer server (eventIdText);
    startSentry (server.getDsn());

    Sentry::captureMessage (SENTRY_LEVEL_INFO, "first", {});
    Sentry::captureMessage (SENTRY_LEVEL_INFO, "second", {});

    const auto second = waitForCapture (server, 1);
    ASSERT_TRUE (second.has_value());
    waitUntilBackgroundJobsHaveRun();

    // Two captures give four requests, listed in the order they arrived: two attachment uploads
    // and two store uploads.
    const auto requests = uploadsTo (server, { Endpoint::attachments, Endpoint::store });
    ASSERT_EQ (requests.size(), 4u);

    juce::StringArray order;
    juce::StringArray uploadIds;

    // Builds two parallel lists. One holds each request's kind, and the other holds the event id
    // it carries: from the JSON for a store, or from the path segment after "/events/" for an
    // upload.
    for (const auto& r : requests)
    {
        if (r.request.path() == StandInSentryServer::getStorePath())
        {
            const auto event = juce::JSON::parse (juce::String (r.request.body));
            order.add ("store " + lookUp (event, { "message", "formatted" }).toString());
            uploadIds.add ("store " + withoutDashes (lookUp (event, { "event_id" }).toString()));
        }
        else
        {
            order.add ("attachments");
            uploadIds.add ("attachments " + juce::String (r.request.path()).fromFirstOccurrenceOf ("/events/", false, false)
                                                                           .upToFirstOccurrenceOf ("/", false, false));
        }
    }

    // Each capture's attachments go before its event; the second capture waits for the first.
    const auto firstStore = order.indexOf ("store first");
    const auto secondStore = order.indexOf ("store second");
    ASSERT_GE (firstStore, 0);
    ASSERT_GT (secondStore, firstStore);
    EXPECT_EQ (order[0], "attachments");
    // The first request must be the first capture's attachment upload, with the same id as the
    // "store first" event.
    EXPECT_EQ (uploadIds[0].fromFirstOccurrenceOf (" ", false, false), uploadIds[firstStore].fromFirstOccurrenceOf (" ", false, false));

    // Searching from index 1 skips the first upload and finds the second capture's attachment
    // upload.
    const auto secondUpload = order.indexOf ("attachments", false, 1);
    ASSERT_GT (secondUpload, 0);
    EXPECT_LT (secondUpload, secondStore);
    EXPECT_EQ (uploadIds[secondUpload].fromFirstOccurrenceOf (" ", false, false), uploadIds[secondStore].fromFirstOccurrenceOf (" ", false, false));
}

TEST_F (CaptureTest, AServerThatIsDownCostsTheCallerNothingAndLeavesNothing)
{
    const LocalPort down (LocalPort::Behaviour::refusing);
    ASSERT_TRUE (down.isOpen());

    // The DSN is built by hand: the public key as the user, the loopback host, the refusing port
    // and project 42.
    startSentry ("http://" + StandInSentryServer::getPublicKey() + "@127.0.0.1:" + std::to_string (down.getPort()) + "/42");
    juce::Logger::writeToLog ("before the capture");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    Sentry::captureMessage (SENTRY_LEVEL_ERROR, "nobody hears this", {});
    const auto taken = juce::Time::getMillisecondCounterHiRes() - start;

    // The figure goes into the test's report; only a hang fails it.
    RecordProperty ("captureMilliseconds", juce::String (taken, 1).toStdString());
    std::cout << "captureMessage with the server down returned after " << taken << " ms" << std::endl;
    // The 10-second bound only catches a hang; the measured time is reported rather than checked.
    EXPECT_LT (taken, 10000.0);

    waitUntilBackgroundJobsHaveRun();

    const auto linesAfter = logLinesAfter ("before the capture");
    // With the connection refused, no reply is logged, so the only line after the marker is the
    // sending line.
    ASSERT_EQ (linesAfter.size(), 1) << linesAfter.joinIntoString ("\n");
    EXPECT_TRUE (linesAfter[0].startsWith ("Sending attachments for event "));
    EXPECT_TRUE (minidumpsLeft().isEmpty());
}

TEST_F (CaptureTest, ErrorRepliesAreLoggedAsTheyCame)
{
    StandInSentryServer server (eventIdText);
    server.setReply (Endpoint::attachments, textReply (413, "attachment too large"));
    server.setReply (Endpoint::store, textReply (400, "{\"detail\":\"invalid event\"}"));

    startSentry (server.getDsn());
    juce::Logger::writeToLog ("before the capture");
    Sentry::captureMessage (SENTRY_LEVEL_INFO, "rejected", {});

    ASSERT_TRUE (waitForCapture (server).has_value());
    waitUntilBackgroundJobsHaveRun();

    const auto linesAfter = logLinesAfter ("before the capture");
    ASSERT_EQ (linesAfter.size(), 3) << linesAfter.joinIntoString ("\n");
    EXPECT_EQ (linesAfter[1], "Response:attachment too large");
    EXPECT_EQ (linesAfter[2], "{\"detail\":\"invalid event\"}");
}

TEST_F (CaptureTest, AFailedCheckDropsTheQueuedCaptures)
{
    StandInSentryServer server (eventIdText);
    startSentry (server.getDsn());

    // A job that holds the pool's thread while the captures queue up behind it.
    juce::WaitableEvent holding, release;
    // The job signals holding and then blocks for up to 10 s on release, which keeps the pool's
    // thread busy so that the two captures can only queue.
    Sentry::addBackgroundJob ([&] { holding.signal(); release.wait (10000); });
    ASSERT_TRUE (holding.wait (10000));

    Sentry::captureMessage (SENTRY_LEVEL_INFO, "queued one", {});
    Sentry::captureException ("Queued", "two");

    // Another thread releases the job after 300 ms because onFailedAssertion runs on this one.
    // Since no request reaches the server afterwards, the queued captures were dropped rather than
    // sent late.
    std::thread releaser ([&] { juce::Thread::sleep (300); release.signal(); });
    Sentry::onFailedAssertion ("queue.isEmpty()", "x/y", 7, "f");
    releaser.join();

    waitUntilBackgroundJobsHaveRun();
    EXPECT_TRUE (server.getRequests().empty());
    EXPECT_TRUE (minidumpsLeft().isEmpty());
}

//==============================================================================
// The pool would kill a thread stuck for more than 5 s, and the process would abort with it.
TEST_F (CaptureTest, TheObjectEndsAtOnceWhileTheServerStalls)
{
    // The stall is placed at three points: the connection itself, the attachment upload and the
    // event upload.
    enum class Stall { silentSocket, attachmentsNeverAnswered, storeNeverAnswered };

    const struct { Stall stall; const char* name; } cases[] {
        { Stall::silentSocket,             "a socket that accepts and never answers" },
        { Stall::attachmentsNeverAnswered, "the attachment upload is never answered" },
        { Stall::storeNeverAnswered,       "the event is never answered" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The silent port is opened in every case but is used only for silentSocket.
        const LocalPort silent (LocalPort::Behaviour::silent);
        StandInSentryServer server (eventIdText);
        ASSERT_TRUE (silent.isOpen());

        if (c.stall == Stall::attachmentsNeverAnswered)
            server.setReply (Endpoint::attachments, stalledReply());

        if (c.stall == Stall::storeNeverAnswered)
            server.setReply (Endpoint::store, stalledReply());

        startSentry (c.stall == Stall::silentSocket
                         ? "http://" + StandInSentryServer::getPublicKey() + "@127.0.0.1:" + std::to_string (silent.getPort()) + "/42"
                         : server.getDsn());

        Sentry::captureMessage (SENTRY_LEVEL_ERROR, "stalled", {});
        // The second capture queues behind the stalled one, so the deletion below has both a
        // request in flight and work still waiting.
        Sentry::captureMessage (SENTRY_LEVEL_ERROR, "queued behind it", {});

        // Destroyed while a request waits on the server.
        if (c.stall == Stall::silentSocket)
            juce::Thread::sleep (500);
        else
            ASSERT_TRUE (server.getHttpServer().waitForRequest ([&] (const LocalHttpServer::Request& r)
            {
                // Waits until the request that will stall has reached the server, so the object is
                // destroyed while that request is still open. A silent socket records nothing to
                // wait for, so that case sleeps for 500 ms instead.
                return c.stall == Stall::storeNeverAnswered ? r.path() == StandInSentryServer::getStorePath()
                                                            : r.path().find ("/attachments/") != std::string::npos;
            }, requestWait).has_value());

        const auto start = juce::Time::getMillisecondCounterHiRes();
        delete Sentry::getInstanceWithoutCreating();
        const auto taken = juce::Time::getMillisecondCounterHiRes() - start;

        std::cout << c.name << ": the Sentry object ended after " << taken << " ms" << std::endl;
        // 4000 ms stays below the 5-second limit that the comment above gives for the pool.
        EXPECT_LT (taken, 4000.0);
        // Deleting the object must also clear the singleton pointer.
        EXPECT_EQ (Sentry::getInstanceWithoutCreating(), nullptr);
        EXPECT_TRUE (minidumpsLeft().isEmpty());
    }
}

//==============================================================================
TEST_F (CaptureTest, BeforeInitNothingIsCaptured)
{
    // The logger collects lines under a lock because messages may arrive from threads other than
    // the test's.
    struct RecordingLogger : juce::Logger
    {
        void logMessage (const juce::String& message) override    { const juce::ScopedLock sl (lock); lines.add (message); }
        juce::CriticalSection lock;
        juce::StringArray lines;
    };

    // Runs once with no Sentry object and once with an object that exists but was never started.
    for (const auto objectExists : { false, true })
    {
        SCOPED_TRACE (objectExists ? "an object without init" : "no object");

        if (objectExists)
            Sentry::getInstance();

        // The log is read only when an object exists; in that case it must not change.
        const auto logBefore = objectExists ? Sentry::getLogFileContents() : juce::String();

        RecordingLogger logger;
        juce::Logger::setCurrentLogger (&logger);

        Sentry::captureMessage (SENTRY_LEVEL_ERROR, "too early", {});

        int calls = 0;
        // The path starts out non-empty, so an empty path afterwards shows that the callback was
        // handed an empty File.
        juce::File written ("/not/empty");
        Sentry::writeMinidump ([&] (juce::File dump) { ++calls; written = dump; });

        juce::Logger::setCurrentLogger (nullptr);

        EXPECT_EQ (logger.lines, juce::StringArray ({ "Crash reporting is not initialised: the event is not captured",
                                                      "Crash reporting is not initialised: no minidump is written" }));
        // Even without init, writeMinidump still calls its callback exactly once.
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (written.getFullPathName(), juce::String());
        EXPECT_EQ (Sentry::getInstanceWithoutCreating() != nullptr, objectExists);

        if (objectExists)
        {
            waitUntilBackgroundJobsHaveRun();
            EXPECT_EQ (Sentry::getLogFileContents(), logBefore);
        }

        // Nothing may be created under home before init.
        EXPECT_FALSE (home.getChildFile ("Quorzel").exists());
        delete Sentry::getInstanceWithoutCreating();
    }
}

namespace
{
    /** Makes the clone system call fail with EPERM on the calling thread (and on threads that
        it starts): Breakpad starts its minidump writer with clone, thread creation uses clone3.
    */
    bool refuseCloneOnThisThread()
    {
        // The filter loads the system call number from seccomp_data. If it equals SYS_clone, the
        // jump falls through to the rule that returns EPERM; any other number skips one rule and
        // is allowed.
        sock_filter program[] {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };

        // The filter's length counts instructions, four here, not bytes.
        sock_fprog filter { (unsigned short) std::size (program), program };
        // PR_SET_NO_NEW_PRIVS must be set before an unprivileged process may install a seccomp
        // filter. A filter installed without TSYNC applies only to the calling thread and to the
        // threads it starts.
        return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            && syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
    }
}

TEST_F (CaptureTest, WhenBreakpadCannotStartItsWriterTheEventGoesWithoutADump)
{
    StandInSentryServer server (eventIdText);
    startSentry (server.getDsn());

    int calls = 0;
    juce::File written ("/not/empty");
    bool refused = false;

    // A seccomp filter cannot be removed once installed, so it goes on a throwaway thread, away
    // from the test thread and the pool.
    std::thread caller ([&]
    {
        refused = refuseCloneOnThisThread();

        if (! refused)
            return;

        // With clone refused, the callback must still be called once, with an empty File.
        Sentry::writeMinidump ([&] (juce::File dump) { ++calls; written = dump; });
        Sentry::captureMessage (SENTRY_LEVEL_ERROR, "no dump", {});
    });
    caller.join();

    ASSERT_TRUE (refused) << "seccomp is not available here";
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (written.getFullPathName(), juce::String());

    // The event still goes out, with the log file as its only attachment.
    const auto capture = waitForCapture (server);
    ASSERT_TRUE (capture.has_value());
    EXPECT_EQ (lookUp (capture->event, { "message", "formatted" }).toString(), "no dump");
    ASSERT_TRUE (capture->attachments.parts.has_value());
    // With no dump written, the log file is the only part uploaded.
    ASSERT_EQ (capture->attachments.parts->size(), 1u);
    EXPECT_EQ (capture->attachments.parts->at (0).name, sentry_get_options()->attachments.at (0).name);
    EXPECT_TRUE (minidumpsLeft().isEmpty());
}

TEST_F (CaptureTest, DumpsAskedForAtOnceAreWrittenOneAfterTheOther)
{
    StandInSentryServer server (eventIdText);
    startSentry (server.getDsn());

    constexpr int numThreads = 4;
    std::atomic<int> ready { 0 };
    std::vector<std::string> dumps (numThreads);
    std::vector<std::thread> threads;

    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back ([&, i]
        {
            // Each thread counts itself in and then yields until all four have arrived, so the
            // four writeMinidump calls start together.
            for (++ready; ready < numThreads;)
                std::this_thread::yield();

            Sentry::writeMinidump ([&] (juce::File dump)
            {
                juce::MemoryBlock bytes;

                // If the file cannot be loaded, this thread's entry stays empty, and
                // isReadableMinidump fails for it below.
                if (dump.loadFileAsData (bytes))
                    dumps[(size_t) i] = std::string ((const char*) bytes.getData(), bytes.getSize());
            });
        });

    for (auto& t : threads)
        t.join();

    for (const auto& dump : dumps)
        EXPECT_TRUE (isReadableMinidump (dump, home));

    EXPECT_TRUE (minidumpsLeft().isEmpty());
}

TEST_F (CaptureTest, AttachmentsWithNowhereToGoAreNotSent)
{
    const auto someId = sentry_uuid_from_string ("fc6d8c0c-43fc-4630-ad85-0ee518f1b9d0");

    // Covers three reasons to send nothing: a nil event id, a DSN that cannot be parsed, and an
    // upload whose every part is unreadable.
    const struct { const char* name; bool validDsn; sentry_uuid_t eventId; bool logFileGone; const char* logged; } cases[] {
        { "a nil event id",   true,  sentry_uuid_nil(), false, "The event was not captured: no attachments are sent for it" },
        { "an invalid DSN",   false, someId,            false, "The event was not captured: no attachments are sent for it" },
        { "no readable part", true,  someId,            true,  "No attachment of event fc6d8c0c-43fc-4630-ad85-0ee518f1b9d0 could be read: none are sent" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        StandInSentryServer server (eventIdText);
        startSentry (c.validDsn ? server.getDsn() : std::string ("not a dsn"));
        juce::Logger::writeToLog ("before the upload");

        if (c.logFileGone)
            juce::File (juce::String (sentry_get_options()->attachments.at (0).path)).deleteFile();

        // missing.txt is never created, so this part is unreadable in every case.
        sendAttachments (c.eventId, { { "missing", home.getChildFile ("missing.txt") } }, {});

        // When the log file has been deleted, the marker line was deleted with it, so the whole
        // log is read instead of the lines after the marker.
        const auto lines = c.logFileGone ? logLines() : logLinesAfter ("before the upload");
        EXPECT_TRUE (lines.contains (c.logged)) << lines.joinIntoString ("\n");
        // One line is expected after the marker, or two when the log file was deleted.
        EXPECT_EQ (lines.size(), 1 + (c.logFileGone ? 1 : 0));
        EXPECT_TRUE (server.getRequests().empty());

        delete Sentry::getInstanceWithoutCreating();
    }
}
