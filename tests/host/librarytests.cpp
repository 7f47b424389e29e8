// The plug-in libraries export their entry points and nothing else, so that two plug-ins in one
// host process cannot bind to each other's code, and they leave the process when a host unloads
// them.
#include "builtplugins.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
    /** The names of the dynamic symbols that a library defines, as nm lists them. */
    juce::StringArray definedDynamicSymbols (const juce::File& library)
    {
        juce::ChildProcess nm;

        if (! nm.start (juce::StringArray { "nm", "-D", "--defined-only", "--format=posix", library.getFullPathName() }))
            throw std::runtime_error ("cannot run nm");

        const auto listing = nm.readAllProcessOutput();

        if (! nm.waitForProcessToFinish (30000) || nm.getExitCode() != 0)
            throw std::runtime_error ("nm failed on " + library.getFullPathName().toStdString() + ": " + listing.toStdString());

        juce::StringArray names;

        // Each line: name, type, value and size.
        for (const auto& line : juce::StringArray::fromLines (listing))
            if (line.isNotEmpty())
                names.add (line.upToFirstOccurrenceOf (" ", false, false));

        names.sort (false);
        return names;
    }

    struct LibraryCase
    {
        const char* name;
        juce::File (*getLibrary)();
        juce::StringArray entryPoints;

        friend std::ostream& operator<< (std::ostream& stream, const LibraryCase& library)
        {
            return stream << library.name;
        }
    };

    class PluginLibraryTest : public testing::TestWithParam<LibraryCase> {};
}

TEST_P (PluginLibraryTest, LibraryExportsOnlyItsEntryPoints)
{
    const auto symbols = definedDynamicSymbols (GetParam().getLibrary());
    auto expected = GetParam().entryPoints;
    expected.sort (false);

    EXPECT_EQ (symbols, expected) << "exported: " << symbols.joinIntoString (", ");
}

TEST_P (PluginLibraryTest, LibraryUnloadsWhenClosed)
{
    // A library that defines "unique" symbols (as C++ template code may) is never unloaded, and
    // its globals would outlive the host's last use of it.
    const auto path = GetParam().getLibrary().getFullPathName();

    if (auto* loadedBefore = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
    {
        dlclose (loadedBefore);
        GTEST_SKIP() << "another test of this process keeps the library loaded";
    }

    auto* library = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    ASSERT_EQ (dlclose (library), 0);

    library = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    EXPECT_EQ (library, nullptr) << "still loaded after dlclose";

    if (library != nullptr)
        dlclose (library);
}

INSTANTIATE_TEST_SUITE_P (BuiltPlugins, PluginLibraryTest,
                          testing::Values (LibraryCase { "VST3", BuiltPlugins::getVst3Library, { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
                                           LibraryCase { "VST", BuiltPlugins::getVst2Library, { "VSTPluginMain", "main" } }),
                          [] (const auto& test) { return std::string (test.param.name); });
