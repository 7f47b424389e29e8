#include <childspawn/DesktopOpener.h>

#include <childspawn/ChildSpawn.h>

namespace childspawn
{

pid_t startDesktopOpener (const char* addressOrPath) noexcept
{
    char program[] = "xdg-open";
    char* arguments[] = { program, const_cast<char*> (addressOrPath), nullptr };

    pid_t child = -1;
    return startChild (program, arguments, {}, child) == 0 ? child : -1;
}

} // namespace childspawn
