#pragma once

/** A socket on 127.0.0.1 that takes connections and never answers: the kernel completes each
    connection and keeps what the client sends, and nothing is ever read or written back.
    It closes when destroyed.
*/
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();

    SilentServer (const SilentServer&) = delete;
    SilentServer& operator= (const SilentServer&) = delete;

    bool isListening() const noexcept    { return port != 0; }
    int getPort() const noexcept         { return port; }

private:
    int socketHandle = -1;
    int port = 0;
};
