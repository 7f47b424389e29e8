#pragma once

#include "Message.h"

#include <string>
#include <vector>

namespace webview
{

//==============================================================================
/**
    Framed messages over a stream socket that it owns.

    The socket is non-blocking: receive() takes only what is waiting, and send() waits
    for room at most the given time. Writes use MSG_NOSIGNAL, so a peer that is gone
    shows up as a failed send, never as SIGPIPE.
*/
class MessageChannel
{
public:
    enum class State
    {
        open,
        closed,     // the peer closed its end
        broken      // read error or a malformed frame: nothing more is read
    };

    /** Takes ownership of the socket. */
    explicit MessageChannel (int socketFd);
    ~MessageChannel();

    MessageChannel (const MessageChannel&) = delete;
    MessageChannel& operator= (const MessageChannel&) = delete;

    int getSocket() const noexcept   { return socket; }

    /** Sends one message; false when the peer is gone, does not take it in time, or the
        message is too big (a half-written frame leaves the channel unusable, so callers
        give up on the peer after a failed send).
    */
    bool send (const Message&, int timeoutMs);

    /** Appends every complete message waiting on the socket. */
    State receive (std::vector<Message>& messages);

    State getState() const noexcept  { return state; }

private:
    bool parseFrames (std::vector<Message>&);

    int socket = -1;
    std::string input;
    State state = State::open;
};

} // namespace webview
