// quorzel-webview-helper: the WebKitGTK side of webview::WebViewComponent.
// Started by the component with its socket on descriptor 3; not meant to be run by hand.

#include "WebViewHelper.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr int socketFd = 3;
    constexpr int startSendTimeoutMs = 2000;

    pid_t parentPidFromArguments (int argc, char** argv)
    {
        static constexpr char prefix[] = "--parent-pid=";

        for (int i = 1; i < argc; ++i)
            if (std::strncmp (argv[i], prefix, sizeof (prefix) - 1) == 0)
                return static_cast<pid_t> (std::atol (argv[i] + sizeof (prefix) - 1));

        return 0;
    }
}

int main (int argc, char** argv)
{
    const auto parentPid = parentPidFromArguments (argc, argv);

    // End with the host, even if it dies before it can close the socket. The parent
    // may have died before this line: then it is no longer our parent.
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (parentPid <= 0 || getppid() != parentPid)
        return 2;

    struct stat info {};

    if (fstat (socketFd, &info) != 0 || ! S_ISSOCK (info.st_mode))
        return 2;

    std::signal (SIGPIPE, SIG_IGN);

    webview::MessageChannel channel (socketFd);

    // The view is embedded in an X11 window of the host.
    gdk_set_allowed_backends ("x11");

    if (! gtk_init_check (nullptr, nullptr))
    {
        webview::Message failed (webview::Message::Type::startFailed);
        const auto* display = std::getenv ("DISPLAY");
        failed.text = std::string ("cannot open the display ") + (display != nullptr ? display : "(DISPLAY is not set)");
        channel.send (failed, startSendTimeoutMs);
        return 1;
    }

    webview::WebViewHelper helper (channel);
    return helper.run();
}
