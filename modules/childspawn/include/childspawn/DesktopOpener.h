#pragma once

#include <sys/types.h>

namespace childspawn
{

/** Opens an address or a file in the desktop's default program, with xdg-open.

    The text is xdg-open's one argument, never seen by a shell. xdg-open is started by
    startChild: its output goes to /dev/null and it gets only standard input, output and error.

    Returns xdg-open's process id, for the caller to reap, or -1 when it could not be started.
*/
pid_t startDesktopOpener (const char* addressOrPath) noexcept;

} // namespace childspawn
