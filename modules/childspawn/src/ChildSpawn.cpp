#include <childspawn/ChildSpawn.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <initializer_list>

extern char** environ;

namespace childspawn
{

namespace
{
    /** A file-actions list, destroyed when it goes. */
    struct FileActions
    {
        FileActions()   { posix_spawn_file_actions_init (&actions); }
        ~FileActions()  { posix_spawn_file_actions_destroy (&actions); }

        posix_spawn_file_actions_t actions;
    };

    /** A spawn-attributes object, destroyed when it goes. */
    struct Attributes
    {
        Attributes()    { posix_spawnattr_init (&attributes); }
        ~Attributes()   { posix_spawnattr_destroy (&attributes); }

        posix_spawnattr_t attributes;
    };
}

int startChild (const char* program, char* const arguments[], const ChildSetup& setup, pid_t& child) noexcept
{
    if (setup.descriptorForChild == passedDescriptor)
        return EINVAL;

    FileActions fileActions;
    auto* actions = &fileActions.actions;

    posix_spawn_file_actions_addopen (actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    if (! setup.keepHostOutput)
        for (auto fd : { STDOUT_FILENO, STDERR_FILENO })
            posix_spawn_file_actions_addopen (actions, fd, "/dev/null", O_WRONLY, 0);

    auto firstToClose = STDERR_FILENO + 1;

    if (setup.descriptorForChild >= 0)
    {
        posix_spawn_file_actions_adddup2 (actions, setup.descriptorForChild, passedDescriptor);
        firstToClose = passedDescriptor + 1;
    }

    // Descriptors that the host did not mark close-on-exec would otherwise live on in the
    // child and in everything it starts.
    posix_spawn_file_actions_addclosefrom_np (actions, firstToClose);

    Attributes spawnAttributes;
    auto* attributes = &spawnAttributes.attributes;

    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    posix_spawnattr_setsigmask (attributes, &noSignals);
    posix_spawnattr_setsigdefault (attributes, &allSignals);

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;

    if (setup.ownProcessGroup)
    {
        posix_spawnattr_setpgroup (attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }

    posix_spawnattr_setflags (attributes, flags);

    return posix_spawnp (&child, program, actions, attributes, arguments, environ);
}

} // namespace childspawn
