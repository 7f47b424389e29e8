// A program that installs Breakpad's exception handler and then crashes, so that the tests can
// watch a real crash from outside.
//
// Usage: crashchild <dump folder> claim|decline [previous]
//   claim / decline  what the filter answers
//   previous         install a SIGSEGV handler of our own first, standing in for the host's
//
// Everything the handlers print goes to stdout with write(2): only async-signal-safe calls are
// allowed there.

#include "client/linux/handler/exception_handler.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace
{
    void writeText (const char* text)
    {
        auto length = std::strlen (text);

        while (length > 0)
        {
            const auto written = ::write (STDOUT_FILENO, text, length);

            if (written <= 0)
                return;

            text += written;
            length -= static_cast<size_t> (written);
        }
    }

    void previousSegvHandler (int)
    {
        writeText ("previous handler ran\n");

        // Returning retries the faulting write, which now ends the process with the default action.
        ::signal (SIGSEGV, SIG_DFL);
    }

    void installPreviousHandler()
    {
        struct sigaction action {};
        action.sa_handler = previousSegvHandler;
        sigemptyset (&action.sa_mask);
        ::sigaction (SIGSEGV, &action, nullptr);
    }

    bool filterCallback (void* context)
    {
        const auto claim = *static_cast<const bool*> (context);
        writeText (claim ? "filter claimed\n" : "filter declined\n");
        return claim;
    }

    bool minidumpCallback (const google_breakpad::MinidumpDescriptor& descriptor, void*, bool succeeded)
    {
        writeText ("dump: ");
        writeText (descriptor.path());
        writeText ("\n");
        return succeeded;
    }

    // Kept out of line so that a symbolised stack names it as the crashing frame.
    [[noreturn]] __attribute__ ((noinline)) void crashWithNullWrite()
    {
        // Volatile twice: the compiler must neither see the null (it would emit a trap, SIGILL)
        // nor drop the store as dead before _exit.
        volatile int* volatile target = nullptr;
        *target = 42;
        ::_exit (3);
    }
}

int main (int argc, char* argv[])
{
    if (argc < 3)
        return 2;

    bool claim = std::strcmp (argv[2], "claim") == 0;
    const bool withPreviousHandler = argc > 3 && std::strcmp (argv[3], "previous") == 0;

    // The crash is the point of this program: no core file for it.
    const rlimit noCore { 0, 0 };
    ::setrlimit (RLIMIT_CORE, &noCore);

    if (withPreviousHandler)
        installPreviousHandler();

    google_breakpad::ExceptionHandler handler (google_breakpad::MinidumpDescriptor (argv[1]),
                                               filterCallback,
                                               minidumpCallback,
                                               &claim,
                                               true,
                                               -1);
    crashWithNullWrite();
}
