// Stands in for the desktop's opener in the crash tests: writes the numbers of the descriptors
// it was started with, in rising order on one line (e.g. "0 1 2"), into the file that
// OPENER_DESCRIPTORS_RECORD names. Opens nothing.

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main()
{
    const auto* record = std::getenv ("OPENER_DESCRIPTORS_RECORD");
    auto* folder = ::opendir ("/proc/self/fd");

    if (record == nullptr || folder == nullptr)
        return 1;

    // The listing's own descriptor is ours, not inherited.
    const auto listing = ::dirfd (folder);
    std::vector<int> descriptors;

    while (const auto* entry = ::readdir (folder))
        if (entry->d_name[0] != '.' && std::atoi (entry->d_name) != listing)
            descriptors.push_back (std::atoi (entry->d_name));

    ::closedir (folder);
    std::sort (descriptors.begin(), descriptors.end());

    std::string line;

    for (auto descriptor : descriptors)
        line += (line.empty() ? "" : " ") + std::to_string (descriptor);

    std::ofstream (record, std::ios::app) << line << '\n';
    return 0;
}
