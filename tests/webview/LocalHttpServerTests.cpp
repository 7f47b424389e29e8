// The test server itself: others rely on it recording requests exactly.
#include <LocalHttpServer.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace std::chrono_literals;

namespace
{
    /** Sends raw bytes to the server and returns everything it answers within the time-out. */
    std::string exchange (int port, const std::string& request, int timeoutSeconds = 10)
    {
        // Each call opens a new loopback TCP connection. The receive time-out bounds every recv,
        // so a server that never answers yields what arrived so far instead of hanging.
        const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons (static_cast<std::uint16_t> (port));
        timeval timeout { timeoutSeconds, 0 };
        setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

        std::string reply;

        // If the connection fails, or send writes fewer bytes than requested, nothing is read and
        // the reply stays empty; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
             && ::send (fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t> (request.size()))
        {
            char buffer[4096];

            // Reads until the server closes the connection, an error occurs or the time-out fires,
            // so the reply is everything sent on this connection.
            for (ssize_t n; (n = ::recv (fd, buffer, sizeof (buffer), 0)) > 0;)
                reply.append (buffer, static_cast<std::size_t> (n));
        }

        ::close (fd);
        return reply;
    }

    TEST (LocalHttpServer, ServesRegisteredPathsAndRecordsFullRequests)
    {
        testfixtures::LocalHttpServer server;
        ASSERT_TRUE (server.isRunning());
        server.serve ("/hello", "hi", "text/plain");

        // Given an explicit length so the embedded NUL and CRLF stay part of the body and have to
        // survive byte for byte.
        const std::string body ("a\0b\r\n--boundary--", 18);
        const auto reply = exchange (server.getPort(),
                                     "POST /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Thing:  value \r\n"
                                     "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body);

        EXPECT_EQ (reply.rfind ("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
        EXPECT_NE (reply.find ("Content-Type: text/plain"), std::string::npos);
        // The reply must end exactly with "hi", with nothing after the body.
        EXPECT_EQ (reply.substr (reply.size() - 2), "hi");

        // The wait names only the path, while the recorded target keeps its query. Padding around
        // the header value is dropped, and the header name is looked up in lower case.
        const auto request = server.waitForRequestTo ("/hello", 5s);
        ASSERT_TRUE (request.has_value());
        EXPECT_EQ (request->method, "POST");
        EXPECT_EQ (request->target, "/hello?x=1");
        EXPECT_EQ (request->query(), "x=1");
        EXPECT_EQ (request->header ("x-thing").value_or (""), "value");
        EXPECT_EQ (request->body, body);
    }

    TEST (LocalHttpServer, DecodesChunkedBodiesAndAnswersExpectContinue)
    {
        testfixtures::LocalHttpServer server;
        server.serve ("/upload", "ok");

        // A 5-byte and a 6-byte chunk followed by the zero chunk; the recorded body must be the 11
        // bytes joined.
        const auto reply = exchange (server.getPort(),
                                     "POST /upload HTTP/1.1\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");

        // Searched anywhere rather than at the start, since an interim 100 Continue may come
        // first.
        EXPECT_NE (reply.find ("HTTP/1.1 200 OK"), std::string::npos) << reply;
        const auto request = server.waitForRequestTo ("/upload", 5s);
        ASSERT_TRUE (request.has_value());
        EXPECT_EQ (request->body, "hello world");
    }

    TEST (LocalHttpServer, AnswersUnknownPathsWithNotFoundAndStillRecordsThem)
    {
        testfixtures::LocalHttpServer server;
        EXPECT_EQ (exchange (server.getPort(), "GET /missing HTTP/1.1\r\n\r\n").rfind ("HTTP/1.1 404", 0), 0u);
        EXPECT_TRUE (server.waitForRequestTo ("/missing", 5s).has_value());
        // A path that was never requested gives an empty result once its 50 ms is up.
        EXPECT_FALSE (server.waitForRequestTo ("/other", 50ms).has_value());
    }

    TEST (LocalHttpServer, StopsByItselfAfterItsLifetime)
    {
        testfixtures::LocalHttpServer::Limits limits;
        limits.maxLifetime = 200ms;
        testfixtures::LocalHttpServer server (limits);
        ASSERT_TRUE (server.isRunning());

        // Polls every 10 ms for up to 5 s. Once the server has stopped, a new exchange gets no
        // bytes back.
        const auto deadline = std::chrono::steady_clock::now() + 5s;

        while (server.isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (10ms);

        EXPECT_FALSE (server.isRunning());
        EXPECT_TRUE (exchange (server.getPort(), "GET / HTTP/1.1\r\n\r\n").empty());
    }

    TEST (LocalHttpServer, ServesPrefixesWithTheLongestMatchAfterExactPaths)
    {
        testfixtures::LocalHttpServer server;
        // Makes a handler that answers every request with the given body.
        const auto answer = [] (std::string body)
        {
            return [body] (const testfixtures::LocalHttpServer::Request&)
            {
                testfixtures::LocalHttpServer::Response r;
                r.body = body;
                return r;
            };
        };

        // Exact paths beat prefixes, and among prefixes the longest match wins. The events URL
        // matches both prefixes and gets "events", and its query does not stop the match. /apix
        // matches neither prefix, because /api/ ends in a slash.
        server.servePrefix ("/api/", answer ("api"));
        server.servePrefix ("/api/1/events/", answer ("events"));
        server.serve ("/api/1/events/exact", "exact");

        struct Case { const char* target; const char* body; };

        for (auto [target, body] : { Case { "/api/2/store/", "api" },
                                     Case { "/api/1/events/abc/attachments/?key=1", "events" },
                                     Case { "/api/1/events/exact", "exact" },
                                     Case { "/apix", "not found" } })
        {
            const auto reply = exchange (server.getPort(), std::string ("GET ") + target + " HTTP/1.1\r\n\r\n");
            // Compares only the tail, as long as the expected body, so headers do not matter.
            EXPECT_EQ (reply.substr (reply.size() - std::string (body).size()), body) << target;
        }
    }

    TEST (LocalHttpServer, StalledAndTricklingRepliesHoldUpNoOtherConnection)
    {
        testfixtures::LocalHttpServer server;
        testfixtures::LocalHttpServer::Response stalled, trickled;
        stalled.neverAnswer = true;
        trickled.body = std::string (40, 'x');
        trickled.trickleBytesPerSecond = 200;
        server.serve ("/stalled", [stalled] (auto&) { return stalled; });
        server.serve ("/trickled", [trickled] (auto&) { return trickled; });
        server.serve ("/quick", "quick");

        // stalledReply starts non-empty, so the later check for "" proves that exchange actually
        // returned with nothing.
        std::string stalledReply = "unset", trickledReply;
        // This client gives up after 2 seconds through the receive time-out.
        std::thread stalledClient ([&] { stalledReply = exchange (server.getPort(), "GET /stalled HTTP/1.1\r\n\r\n", 2); });
        std::thread trickledClient ([&] { trickledReply = exchange (server.getPort(), "GET /trickled HTTP/1.1\r\n\r\n"); });

        // Both slow requests must already be recorded before the quick one is timed, so the quick
        // request really competes with them.
        ASSERT_TRUE (server.waitForRequestTo ("/stalled", 5s).has_value());
        ASSERT_TRUE (server.waitForRequestTo ("/trickled", 5s).has_value());

        const auto start = std::chrono::steady_clock::now();
        const auto quick = exchange (server.getPort(), "GET /quick HTTP/1.1\r\n\r\n");
        EXPECT_EQ (quick.substr (quick.size() - 5), "quick");
        const auto quickTime = std::chrono::steady_clock::now() - start;

        trickledClient.join();
        const auto trickleTime = std::chrono::steady_clock::now() - start;
        stalledClient.join();

        EXPECT_EQ (stalledReply, "");                             // the client gave up on it
        EXPECT_EQ (trickledReply.rfind ("HTTP/1.1 200 OK", 0), 0u);
        EXPECT_EQ (trickledReply.substr (trickledReply.size() - 40), trickled.body);
        // The quick reply completes while the trickled one is still arriving.
        EXPECT_LT (quickTime, trickleTime);
        EXPECT_GT (trickleTime, 300ms);                           // about 150 bytes at 200 a second
    }
}
