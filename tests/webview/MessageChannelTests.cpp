// The framed protocol: what either side accepts from the other.
#include <Message.h>
#include <MessageChannel.h>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
    using webview::Message;
    using webview::MessageChannel;

    // fds[0] goes to the MessageChannel under test and fds[1] is the test's raw end. Only fds[1]
    // is ever closed here.
    struct SocketPair
    {
        SocketPair()   { EXPECT_EQ (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
        ~SocketPair()  { if (fds[1] >= 0) ::close (fds[1]); }

        void writeRaw (const std::string& bytes) const
        {
            EXPECT_EQ (::write (fds[1], bytes.data(), bytes.size()), static_cast<ssize_t> (bytes.size()));
        }

        // Sets fds[1] to -1 so the destructor does not close it a second time.
        void closePeer()  { ::close (std::exchange (fds[1], -1)); }

        int fds[2] { -1, -1 };
    };

    // Four bytes, least significant first: 5 gives 05 00 00 00.
    std::string lengthPrefix (std::uint32_t n)
    {
        return { static_cast<char> (n & 0xff), static_cast<char> ((n >> 8) & 0xff),
                 static_cast<char> ((n >> 16) & 0xff), static_cast<char> ((n >> 24) & 0xff) };
    }

    // Touches every field: an id whose eight bytes all differ, so any byte-order slip shows; a URL
    // with a multi-byte UTF-8 sequence; and a line list that ends in an empty string.
    Message sampleMessage()
    {
        Message m (Message::Type::goToUrl);
        m.id = 0x0123456789abcdefull;
        m.flag = true;
        m.url = "http://127.0.0.1/\xc3\xa4?x=1#y";
        m.text = "text";
        m.lines = { "A: b", "" };
        return m;
    }

    TEST (MessageChannel, CarriesEveryFieldAcrossSplitWrites)
    {
        SocketPair sockets;
        MessageChannel receiver (sockets.fds[0]);
        const auto frame = sampleMessage().toFrame() + Message (Message::Type::stop).toFrame();

        std::vector<Message> received;

        // Byte by byte: frames may arrive in any pieces.
        for (auto c : frame)
        {
            sockets.writeRaw (std::string (1, c));
            ASSERT_EQ (receiver.receive (received), MessageChannel::State::open);
        }

        ASSERT_EQ (received.size(), 2u);
        const auto& m = received[0];
        const auto expected = sampleMessage();
        EXPECT_EQ (m.type, expected.type);
        EXPECT_EQ (m.id, expected.id);
        EXPECT_EQ (m.flag, expected.flag);
        EXPECT_EQ (m.url, expected.url);
        EXPECT_EQ (m.text, expected.text);
        EXPECT_EQ (m.lines, expected.lines);
        EXPECT_EQ (received[1].type, Message::Type::stop);
    }

    TEST (MessageChannel, ReportsAPeerThatClosed)
    {
        SocketPair sockets;
        MessageChannel receiver (sockets.fds[0]);
        sockets.writeRaw (Message (Message::Type::closeRequest).toFrame());
        sockets.closePeer();

        std::vector<Message> received;
        // The message written before the close is still delivered by the same receive that reports
        // closed.
        EXPECT_EQ (receiver.receive (received), MessageChannel::State::closed);
        EXPECT_EQ (received.size(), 1u);
    }

    TEST (MessageChannel, SendToAClosedPeerFailsWithoutSigpipe)
    {
        SocketPair sockets;
        MessageChannel sender (sockets.fds[0]);
        sockets.closePeer();

        // Resets SIGPIPE to its default, which ends the process, so the test only survives if send
        // avoids raising it; the old handler is restored afterwards.
        const auto previous = std::signal (SIGPIPE, SIG_DFL);
        EXPECT_FALSE (sender.send (sampleMessage(), 100));
        std::signal (SIGPIPE, previous);
    }

    TEST (MessageChannel, SendGivesUpOnAPeerThatDoesNotRead)
    {
        SocketPair sockets;
        MessageChannel sender (sockets.fds[0]);
        // No one reads fds[1], so 8 MiB fills the socket buffers. send, given 200, must give up
        // and return false well within 5 s.
        Message big (Message::Type::goToUrl);
        big.url.assign (8 * 1024 * 1024, 'a');

        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (sender.send (big, 200));
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
    }

    TEST (MessageChannel, RefusesOversizedMessages)
    {
        Message huge (Message::Type::goToUrl);
        // A URL alone longer than maxPayloadSize makes toFrame return an empty string.
        huge.url.assign (Message::maxPayloadSize + 1, 'a');
        EXPECT_TRUE (huge.toFrame().empty());
    }

    //==============================================================================
    struct MalformedCase
    {
        const char* name;
        std::string bytes;
    };

    // Builds a payload in this order: type byte, eight zero id bytes, flag byte, length-prefixed
    // URL, an empty text, and a line count with no lines after it. With "abc" this is 1 + 8 + 1 +
    // 4 + 3 + 4 + 4 = 25 bytes.
    std::string payloadWith (std::uint8_t type, std::uint8_t flag, const std::string& url, std::uint32_t numLines = 0)
    {
        std::string p (1, static_cast<char> (type));
        p += std::string (8, '\0');
        p += static_cast<char> (flag);
        p += lengthPrefix (static_cast<std::uint32_t> (url.size())) + url;
        p += lengthPrefix (0);
        p += lengthPrefix (numLines);
        return p;
    }

    std::string framed (const std::string& payload)
    {
        return lengthPrefix (static_cast<std::uint32_t> (payload.size())) + payload;
    }

    class MalformedFrameTest : public ::testing::TestWithParam<MalformedCase> {};

    TEST_P (MalformedFrameTest, BreaksTheChannel)
    {
        // Each malformed input must make receive return broken with nothing received, and the
        // channel stays broken on the next call.
        SocketPair sockets;
        MessageChannel receiver (sockets.fds[0]);
        sockets.writeRaw (GetParam().bytes);

        std::vector<Message> received;
        EXPECT_EQ (receiver.receive (received), MessageChannel::State::broken);
        EXPECT_TRUE (received.empty());
        EXPECT_EQ (receiver.receive (received), MessageChannel::State::broken);
    }

    // StringPastEnd keeps only the first 14 bytes (1 + 8 + 1 + 4), ending right after the URL
    // length, so the 3 bytes it announces are missing. TooManyLines announces 100000 lines and
    // supplies none.
    INSTANTIATE_TEST_SUITE_P (Frames, MalformedFrameTest, ::testing::Values (
        MalformedCase { "EmptyFrame",       lengthPrefix (0) },
        MalformedCase { "TooLong",          lengthPrefix (Message::maxPayloadSize + 1) + "x" },
        MalformedCase { "UnknownType",      framed (payloadWith (200, 0, "")) },
        MalformedCase { "FlagNotBoolean",   framed (payloadWith (64, 2, "")) },
        MalformedCase { "InvalidUtf8",      framed (payloadWith (67, 0, "a\xff" "b")) },
        MalformedCase { "Overlong",         framed (payloadWith (67, 0, "\xc0\xaf")) },
        MalformedCase { "ZeroByte",         framed (payloadWith (67, 0, std::string ("a\0b", 3))) },
        MalformedCase { "StringPastEnd",    framed (payloadWith (67, 0, "abc").substr (0, 14)) },
        MalformedCase { "TrailingBytes",    framed (payloadWith (67, 0, "abc") + "x") },
        MalformedCase { "TooManyLines",     framed (payloadWith (1, 0, "", 100000)) }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
