/*
 * Tests how the Sentry object copes with servers that redirect, never answer or send back long
 * error pages, and with captures that pile up faster than they go out. Each test starts the object
 * against a StandInSentryServer or a LocalPort, makes captures, waits for the background pool with
 * waitUntilBackgroundJobsHaveRun, then checks the uploads the server recorded and the log lines
 * written after a marker. SentryInspector reads the pool's queue and the bytes the waiting jobs
 * hold, and PoolHolder occupies the pool's one thread so that captures queue behind it. Tests that
 * loop over cases delete the object at the end of each pass so the next pass builds a new one.
 */
#include "capturetestsupport.h"

#include <LocalPort.h>

/** The pool's queue and what the jobs in it hold. */
struct SentryInspector
{
    // getNumJobs counts the job that is running as well as those waiting, so a held pool reports
    // its holder too.
    static int numJobs (const Sentry& s)              { return s.threadPool.getNumJobs(); }
    static size_t numBytesWaiting (const Sentry& s)   { return s.pendingJobs.getNumBytes(); }
};

using namespace captureTests;
using testfixtures::LocalPort;
using Endpoint = StandInSentryServer::Endpoint;

namespace
{
    // The body is exactly size bytes: 6 for the opening tag, size - 13 filler characters and 7 for
    // the closing tag, so 64512 gives 64499 'e's; size must be at least 13.
    LocalHttpServer::Response errorPage (int status, size_t size)
    {
        LocalHttpServer::Response reply;
        reply.status = status;
        reply.body = "<html>" + std::string (size - 13, 'e') + "</html>";
        return reply;
    }

    // The body is there so that a client that ignores the status would still have something to
    // log.
    LocalHttpServer::Response redirectTo (int status, const std::string& location)
    {
        LocalHttpServer::Response reply;
        reply.status = status;
        reply.headers = { { "Location", location } };
        reply.body = "moved";
        return reply;
    }

    std::string silentServerDsn (const LocalPort& port)
    {
        return "http://" + StandInSentryServer::getPublicKey() + "@127.0.0.1:" + std::to_string (port.getPort()) + "/42";
    }

    /** Holds the pool's one thread, as a request to a server that never answers does, until
        released or destroyed.
    */
    struct PoolHolder
    {
        // Queues a job that signals holding and then blocks for up to 30 s; the constructor
        // returns once the job is running, so every capture made afterwards waits in the queue
        // behind it.
        PoolHolder()
        {
            Sentry::addBackgroundJob ([events = events] { events->holding.signal(); events->release.wait (30000); });
            events->holding.wait (10000);
        }

        // Releasing lets the blocked job end, after which the queued captures run in order.
        ~PoolHolder()    { events->release.signal(); }

        // Shared with the job, which may still be waking up when the holder is gone.
        struct Events { juce::WaitableEvent holding, release; };
        std::shared_ptr<Events> events = std::make_shared<Events>();
    };

    // Reads message.formatted from the store request's JSON body; a missing key gives an empty
    // string.
    juce::String messageOf (const StandInSentryServer::Upload& store)
    {
        return lookUp (juce::JSON::parse (juce::String (store.request.body)), { "message", "formatted" }).toString();
    }

    // Dashes are removed so the id compares equal to the one in an attachments path.
    juce::String eventIdOf (const StandInSentryServer::Upload& store)
    {
        return lookUp (juce::JSON::parse (juce::String (store.request.body)), { "event_id" }).toString().removeCharacters ("-");
    }

    // Takes the path segment right after "/events/": "/api/42/events/abc/attachments/" gives
    // "abc".
    juce::String eventIdOfAttachments (const StandInSentryServer::Upload& upload)
    {
        return juce::String (upload.request.path()).fromFirstOccurrenceOf ("/events/", false, false)
                                                  .upToFirstOccurrenceOf ("/", false, false);
    }

    int countLinesStartingWith (const juce::StringArray& lines, const juce::String& start)
    {
        int count = 0;

        for (const auto& line : lines)
            count += line.startsWith (start) ? 1 : 0;

        return count;
    }
}

//==============================================================================
TEST_F (CaptureTest, ARedirectingServerGetsNeitherCredentialsNorUploadsElsewhere)
{
    // 302 lets a client change the method when following, 307 keeps method and body, so both kinds
    // of redirect are checked.
    for (const auto status : { 302, 307 })
    {
        SCOPED_TRACE (status);

        // The other server answers both paths, so any redirect that was followed would show up as
        // an accepted connection.
        LocalHttpServer elsewhere;
        elsewhere.serve ("/attachments/", "taken", "text/plain");
        elsewhere.serve ("/store/", "taken", "text/plain");

        StandInSentryServer server (eventIdText);
        server.setReply (Endpoint::attachments, redirectTo (status, elsewhere.urlFor ("/attachments/")));
        server.setReply (Endpoint::store, redirectTo (status, elsewhere.urlFor ("/store/")));

        startSentry (server.getDsn());
        juce::Logger::writeToLog ("before the capture");
        Sentry::captureMessage (SENTRY_LEVEL_ERROR, "redirected", {});
        waitUntilBackgroundJobsHaveRun();

        // No connection at all means neither the auth header nor the body reached the other
        // server.
        EXPECT_EQ (elsewhere.getNumConnectionsAccepted(), 0u);
        EXPECT_EQ (server.getUploadsTo (Endpoint::attachments).size(), 1u);
        EXPECT_EQ (server.getUploadsTo (Endpoint::store).size(), 1u);

        // One line announcing the attachments, then one per refused redirect, each naming the
        // status and the Location it was given.
        const auto lines = logLinesAfter ("before the capture");
        EXPECT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].startsWith ("Sending attachments for event "));
        EXPECT_EQ (lines[1], "Redirect not followed: HTTP " + juce::String (status) + ", Location: " + elsewhere.urlFor ("/attachments/"));
        EXPECT_EQ (lines[2], "Redirect not followed: HTTP " + juce::String (status) + ", Location: " + elsewhere.urlFor ("/store/"));

        // The next pass needs a new object bound to its own server's DSN.
        delete Sentry::getInstanceWithoutCreating();
    }
}

//==============================================================================
// Each capture holds its minidump (and the log) until it has gone out; a server that takes
// the connection and never answers holds them all.
TEST_F (CaptureTest, CapturesWaitingForAServerThatNeverAnswersAreBounded)
{
    // Small captures meet the job limit first; with a 2 MiB log every capture carries, the byte
    // limit is met first.
    const struct { const char* name; size_t logBytes; } cases[] {
        { "small captures: the count bounds them", 0 },
        { "captures that carry a long log: their bytes bound them", 2 * 1024 * 1024 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const LocalPort silent (LocalPort::Behaviour::silent);
        ASSERT_TRUE (silent.isOpen());
        const auto& sentry = startSentry (silentServerDsn (silent));

        // Written as one line so that each capture taken afterwards carries the whole 2 MiB.
        if (c.logBytes > 0)
            juce::Logger::writeToLog (juce::String::repeatedString ("l", (int) c.logBytes));

        // Twice the job limit, so some captures must be dropped whichever limit applies.
        constexpr int numCaptures = 2 * Sentry::maxWaitingJobs;
        int mostJobs = 0;
        size_t mostBytes = 0;

        // The queue is sampled after every capture to record its peak in jobs and in bytes.
        for (int i = 0; i < numCaptures; ++i)
        {
            Sentry::captureMessage (SENTRY_LEVEL_ERROR, "capture " + juce::String (i), {});
            mostJobs = juce::jmax (mostJobs, SentryInspector::numJobs (sentry));
            mostBytes = juce::jmax (mostBytes, SentryInspector::numBytesWaiting (sentry));
        }

        std::cout << c.name << ": at most " << mostJobs << " jobs holding " << mostBytes << " bytes waited" << std::endl;

        // One more: the event's own send job, queued while its capture still runs.
        EXPECT_LE (mostJobs, Sentry::maxWaitingJobs + 1);
        EXPECT_LE (mostBytes, Sentry::maxWaitingBytes);

        if (c.logBytes > 0)
        {
            // With the long log the byte limit cuts in before the queue reaches the job limit.
            EXPECT_LT (mostJobs, Sentry::maxWaitingJobs);
        }

        // At most mostJobs captures were ever held, so at least the rest were dropped; with 2n
        // captures and a peak of n + 1 jobs, at least n - 1 drop lines; not every capture may be
        // dropped.
        const auto drops = countLinesStartingWith (logLines(), "Dropped a capture of ");
        EXPECT_GE (drops, numCaptures - mostJobs);
        EXPECT_LT (drops, numCaptures);

        delete Sentry::getInstanceWithoutCreating();
    }
}

TEST_F (CaptureTest, TheNewestCapturesGiveWayAndTheOthersGoOutInOrder)
{
    StandInSentryServer server (eventIdText);
    const auto& sentry = startSentry (server.getDsn());

    // Four past the limit, so the last captures must give way.
    constexpr int numCaptures = Sentry::maxWaitingJobs + 4;
    int numQueued = 0;

    {
        // With the only thread held, every capture waits in the queue until this scope ends.
        const PoolHolder stalledServer;

        for (int i = 0; i < numCaptures; ++i)
        {
            juce::Logger::writeToLog ("capturing " + juce::String (i));
            Sentry::captureMessage (SENTRY_LEVEL_ERROR, "capture " + juce::String (i), {});
        }

        // Minus one for the holder's job, which is still running.
        numQueued = SentryInspector::numJobs (sentry) - 1;
    }

    waitUntilBackgroundJobsHaveRun();

    // The holder took one place: the captures after the first maxWaitingJobs - 1 are dropped,
    // each with one log line right after its own call.
    EXPECT_EQ (numQueued, Sentry::maxWaitingJobs - 1);
    const auto lines = logLines();

    for (int i = 0; i < numCaptures; ++i)
    {
        // The drop line, if any, comes right after its capture's marker; captures from numQueued
        // on are the ones dropped.
        const auto next = lines[lines.indexOf ("capturing " + juce::String (i)) + 1];
        EXPECT_EQ (next.startsWith ("Dropped a capture of "), i >= numQueued) << i << ": " << next;
    }

    EXPECT_EQ (countLinesStartingWith (lines, "Dropped a capture of "), numCaptures - numQueued);

    // What is kept goes out in the order captured, each capture's attachments first.
    const auto stores = server.getUploadsTo (Endpoint::store);
    const auto attachments = server.getUploadsTo (Endpoint::attachments);
    ASSERT_EQ (stores.size(), (size_t) numQueued);
    ASSERT_EQ (attachments.size(), (size_t) numQueued);

    for (int i = 0; i < numQueued; ++i)
    {
        EXPECT_EQ (messageOf (stores[(size_t) i]), "capture " + juce::String (i));
        // The attachments at index i carry the same event id as the store at index i, so each
        // capture's parts were not mixed with another's.
        EXPECT_EQ (eventIdOfAttachments (attachments[(size_t) i]), eventIdOf (stores[(size_t) i]));
    }

    // Once the queue has drained no minidump is left in the crash folder.
    EXPECT_TRUE (minidumpsLeft().isEmpty());
}

//==============================================================================
// The log goes into every capture, so what a server sends back must not swell it.
TEST_F (CaptureTest, LongRepliesAreLoggedCutWithTheirLength)
{
    // 64512 characters, far more than maxLoggedTextLength.
    constexpr size_t pageSize = 63 * 1024;

    StandInSentryServer server (eventIdText);
    // Both endpoints fail, so each capture logs a reply from each.
    server.setReply (Endpoint::attachments, errorPage (500, pageSize));
    server.setReply (Endpoint::store, errorPage (400, pageSize));

    startSentry (server.getDsn());
    juce::Logger::writeToLog ("before the captures");

    constexpr int numCaptures = 10;

    // One at a time, as a plug-in that runs into the same fault again and again would.
    for (int i = 0; i < numCaptures; ++i)
    {
        // Waiting after each capture makes every capture attach the log as the earlier ones left
        // it.
        Sentry::captureMessage (SENTRY_LEVEL_ERROR, "capture " + juce::String (i), {});
        waitUntilBackgroundJobsHaveRun();
    }

    // The expected cut form: the first maxLoggedTextLength characters, then "... (64512
    // characters)".
    const auto page = juce::String (errorPage (500, pageSize).body);
    const auto cut = page.substring (0, maxLoggedTextLength) + "... (" + juce::String (page.length()) + " characters)";

    const auto lines = logLinesAfter ("before the captures");
    // Per capture: the line announcing attachments, the attachments reply prefixed "Response:",
    // then the store reply alone.
    EXPECT_EQ (lines.size(), 3 * numCaptures);
    EXPECT_EQ (lines.indexOf ("Response:" + cut), 1);
    EXPECT_EQ (lines.indexOf (cut), 2);

    // The 100 characters leave room for the prefix and the length note.
    for (const auto& line : lines)
        EXPECT_LE (line.length(), maxLoggedTextLength + 100) << line.substring (0, 100);

    // The log file attached to each capture grows by its few lines, not by the pages.
    const auto uploads = server.getUploadsTo (Endpoint::attachments);
    ASSERT_EQ (uploads.size(), (size_t) numCaptures);

    // The log file is the last part, after the minidump if one was written.
    const auto logPartSize = [] (const StandInSentryServer::Upload& upload)
    {
        // The log file is the first attachment in the options, and the part is matched by that
        // name.
        const auto logFileName = sentry_get_options()->attachments.at (0).name;
        return upload.parts.has_value() && ! upload.parts->empty() && upload.parts->back().name == logFileName
                   ? upload.parts->back().content.size()
                   : 0;
    };

    const auto first = logPartSize (uploads.front());
    const auto last = logPartSize (uploads.back());
    std::cout << "the log attached grew from " << first << " to " << last << " bytes over " << numCaptures << " captures" << std::endl;

    EXPECT_GT (first, 0u);
    // Growth under 2 KiB per capture is far below one 63 KiB page, so no page entered the log
    // uncut.
    EXPECT_LT (last - first, numCaptures * 2 * 1024u);
}

TEST_F (CaptureTest, AnEventCarriesTheLogAsItStoodWhenItWasCaptured)
{
    StandInSentryServer server (eventIdText);
    startSentry (server.getDsn());

    {
        // Both captures wait until the second one has been made.
        const PoolHolder stalledServer;

        // The markers fall on either side of each capture, so each event's log shows exactly where
        // it was cut.
        juce::Logger::writeToLog ("before the first");
        Sentry::captureMessage (SENTRY_LEVEL_ERROR, "first", {});
        juce::Logger::writeToLog ("between the two");
        Sentry::captureMessage (SENTRY_LEVEL_ERROR, "second", {});
        juce::Logger::writeToLog ("after the second");
    }

    // The holder has been released at this point, so both captures can go out.
    waitUntilBackgroundJobsHaveRun();

    const auto stores = server.getUploadsTo (Endpoint::store);
    ASSERT_EQ (stores.size(), 2u);

    const auto logOf = [] (const StandInSentryServer::Upload& store)
    {
        // The log travels in the event's extra data under "Log".
        return lookUp (juce::JSON::parse (juce::String (store.request.body)), { "extra", "Log" }).toString();
    };

    const auto firstLog = logOf (stores[0]);
    const auto secondLog = logOf (stores[1]);

    EXPECT_EQ (messageOf (stores[0]), "first");
    EXPECT_TRUE (firstLog.contains ("before the first"));
    EXPECT_FALSE (firstLog.contains ("between the two"));

    EXPECT_EQ (messageOf (stores[1]), "second");
    EXPECT_TRUE (secondLog.contains ("between the two"));
    EXPECT_FALSE (secondLog.contains ("after the second"));
    // The second event's log is the first one's plus what was written between the captures.
    EXPECT_TRUE (secondLog.startsWith (firstLog));
}
