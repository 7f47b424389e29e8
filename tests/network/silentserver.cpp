/*
 * Opens a loopback TCP listener with a backlog of 64 and closes it on destruction.
 */
#include "silentserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SilentServer::SilentServer()
{
    socketHandle = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (socketHandle < 0)
        return;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname reads the choice back, and any failed step leaves
    // port at 0.
    address.sin_port = 0;
    socklen_t length = sizeof (address);

    if (bind (socketHandle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
        && listen (socketHandle, 64) == 0
        && getsockname (socketHandle, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        port = ntohs (address.sin_port);
}

SilentServer::~SilentServer()
{
    if (socketHandle >= 0)
        close (socketHandle);
}
