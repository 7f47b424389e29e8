// The test server itself: others rely on it recording requests exactly.
#include <LocalHttpServer.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
    /** Sends raw bytes to the server and returns everything it answers. */
    std::string exchange (int port, const std::string& request)
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons (static_cast<std::uint16_t> (port));
        timeval timeout { 10, 0 };
        setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

        std::string reply;

        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
             && ::send (fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t> (request.size()))
        {
            char buffer[4096];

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

        const std::string body ("a\0b\r\n--boundary--", 18);
        const auto reply = exchange (server.getPort(),
                                     "POST /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Thing:  value \r\n"
                                     "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body);

        EXPECT_EQ (reply.rfind ("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
        EXPECT_NE (reply.find ("Content-Type: text/plain"), std::string::npos);
        EXPECT_EQ (reply.substr (reply.size() - 2), "hi");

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

        const auto reply = exchange (server.getPort(),
                                     "POST /upload HTTP/1.1\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");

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
        EXPECT_FALSE (server.waitForRequestTo ("/other", 50ms).has_value());
    }

    TEST (LocalHttpServer, StopsByItselfAfterItsLifetime)
    {
        testfixtures::LocalHttpServer::Limits limits;
        limits.maxLifetime = 200ms;
        testfixtures::LocalHttpServer server (limits);
        ASSERT_TRUE (server.isRunning());

        const auto deadline = std::chrono::steady_clock::now() + 5s;

        while (server.isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (10ms);

        EXPECT_FALSE (server.isRunning());
        EXPECT_TRUE (exchange (server.getPort(), "GET / HTTP/1.1\r\n\r\n").empty());
    }
}
