/*
 * Reads the process table from /proc and the window tree from the X server, so tests can find
 * processes and windows left behind. allProcesses parses each /proc/<pid>/stat into pid, parent,
 * group and state. The public functions filter that list by parent, by group, by liveness (any
 * state other than Z) and by the command name read from /proc/<pid>/comm. The window counts open
 * the default display, walk every window under the root and match each window's _NET_WM_PID
 * property against the given pids, returning -1 when no display opens.
 */
#include "leftovers.h"

// Xlib's macros (None, Bool, Status ...) stay in this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace testsupport
{
    namespace
    {
        struct ProcessInfo
        {
            pid_t pid, parent, group;
            char state;
        };

        std::vector<ProcessInfo> allProcesses()
        {
            std::vector<ProcessInfo> result;

            if (auto* dir = opendir ("/proc"))
            {
                while (auto* entry = readdir (dir))
                {
                    // Entries that are not numbers, such as self, give 0 from atoi and are
                    // skipped.
                    const auto pid = std::atoi (entry->d_name);

                    if (pid <= 0)
                        continue;

                    std::ifstream stat ("/proc/" + std::string (entry->d_name) + "/stat");
                    std::string line;

                    // A process can exit between readdir and the open, leaving nothing to read; it
                    // is then skipped.
                    if (! std::getline (stat, line))
                        continue;

                    // The command name may hold spaces; fields resume after its ')'.
                    const auto close = line.rfind (')');

                    if (close == std::string::npos)
                        continue;

                    ProcessInfo info { pid, 0, 0, '?' };
                    // Skips the ')' and the space after it; for "42 (a b) S 1 42 ..." the fields
                    // read are state S, parent 1 and group 42.
                    std::istringstream fields (line.substr (close + 2));
                    fields >> info.state >> info.parent >> info.group;
                    result.push_back (info);
                }

                closedir (dir);
            }

            return result;
        }

        std::string commandOf (pid_t pid)
        {
            // The result is empty when the process is gone, so it matches no non-empty name.
            std::ifstream comm ("/proc/" + std::to_string (pid) + "/comm");
            std::string command;
            std::getline (comm, command);
            return command;
        }

        /** Calls back for every window below the root, depth first. */
        void forEachWindow (Display* display, ::Window window, const std::function<void (::Window)>& callback)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return;

            for (unsigned int i = 0; i < count; ++i)
            {
                // The callback sees each window before its children, so the walk is pre-order.
                callback (children[i]);
                forEachWindow (display, children[i], callback);
            }

            if (children != nullptr)
                XFree (children);
        }

        pid_t processOfWindow (Display* display, ::Window window)
        {
            // With only_if_exists set to True, a server on which no client created the atom
            // returns 0, and then no window can carry the pid.
            const auto pidAtom = XInternAtom (display, "_NET_WM_PID", True);

            if (pidAtom == 0)
                return 0;

            Atom type = 0;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;
            pid_t pid = 0;

            if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                    &items, &remaining, &data) == Success && data != nullptr)
            {
                // Xlib returns format-32 items as C longs, hence the read through unsigned long;
                // any other shape leaves pid at 0.
                if (format == 32 && items == 1)
                    pid = (pid_t) *reinterpret_cast<unsigned long*> (data);

                XFree (data);
            }

            return pid;
        }

        using DisplayPointer = std::unique_ptr<Display, decltype (&XCloseDisplay)>;
    }

    std::vector<pid_t> childProcesses()
    {
        std::vector<pid_t> result;

        for (auto& p : allProcesses())
            if (p.parent == getpid())
                result.push_back (p.pid);

        return result;
    }

    std::vector<pid_t> childProcessesNamed (const std::string& commandName)
    {
        std::vector<pid_t> result;

        for (auto pid : childProcesses())
            if (commandOf (pid) == commandName)
                result.push_back (pid);

        return result;
    }

    int countLiveProcessesInGroup (pid_t group)
    {
        int count = 0;

        for (auto& p : allProcesses())
            if (p.group == group && p.state != 'Z')
                ++count;

        return count;
    }

    std::vector<pid_t> processesInGroupNamed (pid_t group, const std::string& commandName)
    {
        std::vector<pid_t> result;

        for (auto& p : allProcesses())
            if (p.group == group && p.state != 'Z' && commandOf (p.pid) == commandName)
                result.push_back (p.pid);

        return result;
    }

    int countWindowsOfProcesses (const std::set<pid_t>& pids)
    {
        // The display is closed on every return by the unique_ptr's deleter.
        const DisplayPointer display (XOpenDisplay (nullptr), XCloseDisplay);

        if (display == nullptr)
            return -1;

        int count = 0;
        forEachWindow (display.get(), DefaultRootWindow (display.get()), [&] (::Window w)
        {
            // Windows without the property give pid 0, which is counted only if 0 is in the set.
            if (pids.count (processOfWindow (display.get(), w)) > 0)
                ++count;
        });

        return count;
    }

    int countAllWindows()
    {
        const DisplayPointer display (XOpenDisplay (nullptr), XCloseDisplay);

        if (display == nullptr)
            return -1;

        int count = 0;
        forEachWindow (display.get(), DefaultRootWindow (display.get()), [&] (::Window) { ++count; });
        return count;
    }
}
