/*
 * Owns one socket descriptor, closes it when done, switches it to non-blocking and moves Message
 * frames over it. send() writes a whole frame, using poll to wait for room until a deadline.
 * receive() drains what has arrived into the input buffer, and parseFrames() cuts complete frames
 * off its front. A bad frame, a read error or a close in mid-frame makes the state broken, a close
 * between frames makes it closed, and once the state is no longer open receive() reads nothing
 * more.
 */
#include "MessageChannel.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace webview
{

MessageChannel::MessageChannel (int socketFd) : socket (socketFd)
{
    const auto flags = fcntl (socket, F_GETFL);

    // If the socket cannot be made non-blocking, receive() reports broken without reading, since
    // its loop relies on recv returning EAGAIN instead of blocking.
    if (flags == -1 || fcntl (socket, F_SETFL, flags | O_NONBLOCK) == -1)
        state = State::broken;
}

MessageChannel::~MessageChannel()
{
    if (socket >= 0)
        ::close (socket);
}

bool MessageChannel::send (const Message& message, int timeoutMs)
{
    const auto frame = message.toFrame();

    if (frame.empty() || socket < 0)
        return false;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    std::size_t written = 0;

    while (written < frame.size())
    {
        // MSG_NOSIGNAL makes a write to a peer that is gone fail with EPIPE instead of raising
        // SIGPIPE in the host.
        const auto n = ::send (socket, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);

        if (n > 0)
        {
            written += static_cast<std::size_t> (n);
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // The time left is worked out again each round, so all partial writes of one frame
            // share a single timeout.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

            if (left <= 0)
                return false;

            pollfd pfd { socket, POLLOUT, 0 };

            // A poll that times out or is interrupted loops back to send(), which then either
            // writes or finds the deadline past.
            if (::poll (&pfd, 1, static_cast<int> (left)) < 0 && errno != EINTR)
                return false;

            continue;
        }

        return false;
    }

    return true;
}

MessageChannel::State MessageChannel::receive (std::vector<Message>& messages)
{
    if (state != State::open)
        return state;

    char buffer[65536];

    for (;;)
    {
        const auto n = ::recv (socket, buffer, sizeof (buffer), 0);

        if (n > 0)
        {
            input.append (buffer, static_cast<std::size_t> (n));

            // Parse as we go, so a partial frame is all that is ever buffered.
            if (! parseFrames (messages))
                return state = State::broken;

            continue;
        }

        // If the peer closes with part of a frame still buffered, the channel is broken, not
        // closed.
        if (n == 0)
            return state = (input.empty() ? State::closed : State::broken);

        if (errno == EINTR)
            continue;

        // Nothing more is to be read for now, so the state stays open.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return state;

        return state = State::broken;
    }
}

bool MessageChannel::parseFrames (std::vector<Message>& messages)
{
    std::size_t pos = 0;

    while (input.size() - pos >= Message::headerSize)
    {
        std::size_t length = 0;

        for (std::size_t i = 0; i < Message::headerSize; ++i)
            length |= static_cast<std::size_t> (static_cast<unsigned char> (input[pos + i])) << (8 * i);

        // A zero length is refused, since every payload holds at least its fixed fields.
        if (length == 0 || length > Message::maxPayloadSize)
            return false;

        // An incomplete frame stays buffered until the next receive().
        if (input.size() - pos - Message::headerSize < length)
            break;

        auto message = Message::fromPayload (input.data() + pos + Message::headerSize, length);

        if (! message)
            return false;

        messages.push_back (std::move (*message));
        pos += Message::headerSize + length;
    }

    // The parsed frames are erased once per call rather than once per frame.
    input.erase (0, pos);
    return true;
}

} // namespace webview
