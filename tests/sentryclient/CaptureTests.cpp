#include <sentry.h>
#include <sentry/Options.h>
#include <sentry/transports/Envelope.h>

#include "ValueHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace valuehelpers;

namespace
{
    const char* const validDsn = "https://0123456789abcdef0123456789abcdef@crash.example.com/26";

    /** A function transport that keeps a copy of every envelope it is handed. */
    struct RecordingTransport
    {
        static void send (const sentry_envelope_t* envelope, void* state)
        {
            static_cast<RecordingTransport*> (state)->envelopes.emplace_back (*envelope);
        }

        std::vector<sentry::transports::Envelope> envelopes;
    };

    struct RecordingLogger
    {
        static void log (sentry_level_t, const char* message, void* state)
        {
            static_cast<RecordingLogger*> (state)->lines.emplace_back (message);
        }

        std::vector<std::string> lines;
    };

    class CaptureTest : public ::testing::Test
    {
    protected:
        void SetUp() override      { sentry_shutdown(); }
        void TearDown() override   { sentry_shutdown(); }

        sentry_options_t* makeOptions (const char* dsn)
        {
            auto* options = sentry_options_new();
            sentry_options_set_dsn (options, dsn);
            sentry_options_set_transport (options, RecordingTransport::send, &transport);
            sentry_options_set_logger (options, RecordingLogger::log, &logger);
            sentry_options_set_debug (options, 1);
            return options;
        }

        std::vector<sentry::transports::PreparedHttpRequest> requestsOf (const sentry::transports::Envelope& envelope)
        {
            std::vector<sentry::transports::PreparedHttpRequest> requests;
            envelope.for_each_request ([&requests] (sentry::transports::PreparedHttpRequest&& request)
            {
                requests.push_back (std::move (request));
                return true;
            });
            return requests;
        }

        RecordingTransport transport;
        RecordingLogger logger;
    };
}

TEST_F (CaptureTest, OneEnvelopePerEventCarryingItsIdAndTheScope)
{
    auto* options = makeOptions (validDsn);
    sentry_options_set_release (options, "1.2.103");
    ASSERT_EQ (sentry_init (options), 0);
    sentry_set_tag ("Wrapper Type", "VST3");

    auto event = sentry_value_new_message_event (SENTRY_LEVEL_WARNING, "tests", "message");
    const auto eventIdText = stringAt (event, "event_id");
    const auto eventId = sentry_capture_event (event);

    EXPECT_EQ (toText (eventId), eventIdText);
    ASSERT_EQ (transport.envelopes.size(), 1u);
    EXPECT_TRUE (logger.lines.empty());

    auto sent = transport.envelopes[0].getEvent().get();
    EXPECT_EQ (stringAt (sent, "event_id"), eventIdText);
    EXPECT_EQ (stringAt (sent, "level"), "warning");
    EXPECT_EQ (stringAt (sent, "release"), "1.2.103");
    EXPECT_EQ (stringAt (sentry_value_get_by_key (sent, "tags"), "Wrapper Type"), "VST3");
    EXPECT_EQ (stringAt (sentry_value_get_by_key (sent, "sdk"), "name"), "sentry-native");

    const sentry_envelope_s& handle = static_cast<const sentry_envelope_s&> (transport.envelopes[0]);
    EXPECT_EQ (sentry_envelope_get_event (&handle)._bits, transport.envelopes[0].getEvent().get()._bits);
}

TEST_F (CaptureTest, AnEventEnvelopeIsOnePostToTheStoreEndpoint)
{
    ASSERT_EQ (sentry_init (makeOptions (validDsn)), 0);
    auto event = sentry_value_new_event();
    sentry_value_set_by_key (event, "message", sentry_value_new_string ("Gr\xc3\xbc\xc3\x9f" "e \"quoted\""));
    sentry_capture_event (event);
    ASSERT_EQ (transport.envelopes.size(), 1u);

    const auto requests = requestsOf (transport.envelopes[0]);
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests[0];

    EXPECT_EQ (request.url, "https://crash.example.com:443/api/26/store/");
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.payload, transport.envelopes[0].getEvent().toJson());
    EXPECT_NE (request.payload.find ("\"message\":\"Gr\xc3\xbc\xc3\x9f" "e \\\"quoted\\\"\""), std::string::npos);

    const std::vector<std::string> expectedHeaders {
        "x-sentry-auth:Sentry sentry_key=0123456789abcdef0123456789abcdef, sentry_version=7, sentry_client=sentry-native/0.1.4",
        "content-type:application/json",
        "content-length:" + std::to_string (request.payload.size()),
    };
    EXPECT_EQ (request.headers, expectedHeaders);

    // The iteration stops, and says so, when the callable asks.
    EXPECT_FALSE (transport.envelopes[0].for_each_request ([] (auto&&) { return false; }));
    EXPECT_TRUE (transport.envelopes[0].for_each_request ([] (auto&&) { return true; }));
}

TEST_F (CaptureTest, EnvelopeCopiesOutliveTheClient)
{
    ASSERT_EQ (sentry_init (makeOptions (validDsn)), 0);
    sentry_capture_event (sentry_value_new_event());
    ASSERT_EQ (transport.envelopes.size(), 1u);

    const auto copy = transport.envelopes[0];
    transport.envelopes.clear();
    sentry_shutdown();

    const auto requests = requestsOf (copy);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].url, "https://crash.example.com:443/api/26/store/");
}

TEST_F (CaptureTest, AnEventWithoutIdGetsOne)
{
    ASSERT_EQ (sentry_init (makeOptions (validDsn)), 0);
    const auto eventId = sentry_capture_event (sentry_value_new_object());

    EXPECT_FALSE (sentry_uuid_is_nil (&eventId));
    ASSERT_EQ (transport.envelopes.size(), 1u);
    auto sent = transport.envelopes[0].getEvent().get();
    EXPECT_EQ (stringAt (sent, "event_id"), toText (eventId));
    EXPECT_FALSE (stringAt (sent, "timestamp").empty());
}

TEST_F (CaptureTest, NothingIsSentWhenTheClientCannotSend)
{
    auto expectNotSent = [this] (sentry_value_t event)
    {
        const auto eventId = sentry_capture_event (event);
        EXPECT_TRUE (sentry_uuid_is_nil (&eventId));
        EXPECT_TRUE (transport.envelopes.empty());
    };

    // Before any init.
    expectNotSent (sentry_value_new_event());

    // Null and non-object events.
    ASSERT_EQ (sentry_init (makeOptions (validDsn)), 0);
    expectNotSent (sentry_value_new_null());
    expectNotSent (sentry_value_new_string ("not an event"));

    // After shutdown, also twice over.
    sentry_shutdown();
    sentry_shutdown();
    expectNotSent (sentry_value_new_event());

    // Without a transport.
    auto* options = sentry_options_new();
    sentry_options_set_dsn (options, validDsn);
    ASSERT_EQ (sentry_init (options), 0);
    expectNotSent (sentry_value_new_event());

    // With an invalid DSN.
    ASSERT_EQ (sentry_init (makeOptions ("https://crash.example.com/26")), 0);
    expectNotSent (sentry_value_new_event());

    EXPECT_EQ (sentry_init (nullptr), 1);
}

TEST_F (CaptureTest, ABadDsnLogsOneLineWithoutTheKeys)
{
    const char* const badDsns[] = { "", "0123456789abcdef@crash.example.com/26", "https://crash.example.com/26",
                                    "https://0123456789abcdef@crash.example.com", "ftp://0123456789abcdef@crash.example.com/26" };

    for (auto* dsn : badDsns)
    {
        SCOPED_TRACE (dsn);
        logger.lines.clear();
        ASSERT_EQ (sentry_init (makeOptions (dsn)), 0);

        ASSERT_EQ (logger.lines.size(), 1u);
        EXPECT_NE (logger.lines[0].find ("events will not be sent"), std::string::npos);
        EXPECT_EQ (logger.lines[0].find ("0123456789abcdef"), std::string::npos);
        sentry_shutdown();
    }

    // Quiet without debug, and a valid DSN says nothing.
    logger.lines.clear();
    auto* quiet = makeOptions ("https://crash.example.com/26");
    sentry_options_set_debug (quiet, 0);
    ASSERT_EQ (sentry_init (quiet), 0);
    ASSERT_EQ (sentry_init (makeOptions (validDsn)), 0);
    EXPECT_TRUE (logger.lines.empty());
}

TEST_F (CaptureTest, DebugLinesGoToStandardErrorWithoutALogger)
{
    auto* options = sentry_options_new();
    sentry_options_set_dsn (options, "not a dsn");
    sentry_options_set_debug (options, 1);

    ::testing::internal::CaptureStderr();
    ASSERT_EQ (sentry_init (options), 0);
    const auto output = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (output, "[sentry] The DSN is not valid (expected http(s)://key@host/project-id): events will not be sent\n");
}

TEST_F (CaptureTest, OptionsAreReadableWhileRunning)
{
    EXPECT_EQ (sentry_get_options(), nullptr);

    auto* options = makeOptions (validDsn);
    sentry_options_set_release (options, "1.2.103");
    sentry_options_set_environment (options, "Host");
    sentry_options_set_dist (options, "VST");
    sentry_options_set_database_path (options, "/tmp/Crashes");
    sentry_options_add_attachment (options, "Quorzel.log", "/tmp/Logs/Quorzel.log");
    sentry_options_add_attachment (options, "second", "/tmp/second");
    sentry_options_add_attachment (options, nullptr, "/tmp/ignored");
    EXPECT_EQ (sentry_options_get_debug (options), 1);
    ASSERT_EQ (sentry_init (options), 0);

    const auto* running = sentry_get_options();
    ASSERT_NE (running, nullptr);
    EXPECT_STREQ (sentry_options_get_dsn (running), validDsn);
    EXPECT_STREQ (sentry_options_get_release (running), "1.2.103");
    EXPECT_STREQ (sentry_options_get_environment (running), "Host");
    EXPECT_STREQ (sentry_options_get_dist (running), "VST");
    EXPECT_EQ (running->databasePath, "/tmp/Crashes");
    ASSERT_EQ (running->attachments.size(), 2u);
    EXPECT_EQ (running->attachments[0].name, "Quorzel.log");
    EXPECT_EQ (running->attachments[0].path, "/tmp/Logs/Quorzel.log");
    EXPECT_EQ (running->attachments[1].name, "second");

    sentry_shutdown();
    EXPECT_EQ (sentry_get_options(), nullptr);

    // Options that never reach init are freed by their owner.
    sentry_options_free (sentry_options_new());
}

TEST_F (CaptureTest, ASecondInitReplacesTheOptions)
{
    auto* first = makeOptions (validDsn);
    sentry_options_set_release (first, "1.0");
    ASSERT_EQ (sentry_init (first), 0);

    auto* second = makeOptions ("http://other@127.0.0.1:9000/7");
    sentry_options_set_release (second, "2.0");
    ASSERT_EQ (sentry_init (second), 0);

    sentry_capture_event (sentry_value_new_event());
    ASSERT_EQ (transport.envelopes.size(), 1u);
    EXPECT_EQ (stringAt (transport.envelopes[0].getEvent().get(), "release"), "2.0");
    EXPECT_EQ (requestsOf (transport.envelopes[0]).at (0).url, "http://127.0.0.1:9000/api/7/store/");
}

TEST_F (CaptureTest, ScopeChangesOnOtherThreadsDuringCapture)
{
    ASSERT_EQ (sentry_init (makeOptions (validDsn)), 0);

    constexpr int writers = 4, iterations = 200;
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;

    for (int t = 0; t < writers; ++t)
    {
        threads.emplace_back ([t, &go]
        {
            while (! go)
                std::this_thread::yield();

            for (int i = 0; i < iterations; ++i)
            {
                const auto key = "writer " + std::to_string (t);
                sentry_set_tag (key.c_str(), std::to_string (i).c_str());
                sentry_set_extra (key.c_str(), sentry_value_new_int32 (i));
                sentry_add_breadcrumb (sentry_value_new_breadcrumb (nullptr, key.c_str()));
                sentry_set_transaction (key.c_str());
            }
        });
    }

    go = true;

    for (int i = 0; i < iterations; ++i)
        sentry_capture_event (sentry_value_new_event());

    for (auto& thread : threads)
        thread.join();

    ASSERT_EQ (transport.envelopes.size(), static_cast<size_t> (iterations));

    for (auto& envelope : transport.envelopes)
        EXPECT_EQ (requestsOf (envelope).size(), 1u);
}
