#include "DefaultProgram.h"

#include "ChildReaper.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace webview
{

bool openInDefaultProgram (const juce::String& addressOrPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    for (auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);

    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &allSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const juce::String program ("xdg-open");
    char* argv[] = { const_cast<char*> (program.toRawUTF8()),
                     const_cast<char*> (addressOrPath.toRawUTF8()),
                     nullptr };

    pid_t child = -1;
    const auto result = posix_spawnp (&child, program.toRawUTF8(), &actions, &attributes, argv, environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (result != 0)
        return false;

    ChildReaper::getInstance().reap (child);
    return true;
}

} // namespace webview
