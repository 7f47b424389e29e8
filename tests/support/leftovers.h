#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace testsupport
{
    /** The children of this process that have not been reaped (zombies included). */
    std::vector<pid_t> childProcesses();

    /** The children that have not been reaped with this command name (the web view's helper
        is "quorzel-webview"); JUCE's own short-lived children (gsettings) are not counted.
    */
    std::vector<pid_t> childProcessesNamed (const std::string& commandName);

    /** The command name of the helper of the web view, as the kernel keeps it. */
    inline const std::string helperCommandName = "quorzel-webview";

    /** How many live processes a process group still has (a helper and what it started). */
    int countLiveProcessesInGroup (pid_t group);

    /** The live processes of a group with this command name (at most 15 characters, as the
        kernel keeps it: WebKit's page process is "WebKitWebProces").
    */
    std::vector<pid_t> processesInGroupNamed (pid_t group, const std::string& commandName);

    /** The windows on the X server, at any depth, whose _NET_WM_PID names one of these processes. */
    int countWindowsOfProcesses (const std::set<pid_t>&);

    /** All windows on the X server, at any depth (as xwininfo -root -tree lists them). */
    int countAllWindows();
}
