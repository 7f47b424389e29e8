#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Every path JUCE asks for below HOME lands in a folder of this run, which goes at exit.
    Make one before main() (a global of the test program), so that nothing ever reaches the
    real home folder.
*/
class TemporaryHomes
{
public:
    /** The folder is made in /tmp, its name beginning with prefix. */
    explicit TemporaryHomes (const char* prefix)
    {
        auto pattern = juce::String ("/tmp/") + prefix + "-XXXXXX";
        juce::HeapBlock<char> name (pattern.getNumBytesAsUTF8() + 1);
        pattern.copyToUTF8 (name, pattern.getNumBytesAsUTF8() + 1);

        root = juce::File (mkdtemp (name));
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHomes()    { root.deleteRecursively(); }

    TemporaryHomes (const TemporaryHomes&) = delete;
    TemporaryHomes& operator= (const TemporaryHomes&) = delete;

    /** An empty folder for one test, which becomes HOME. */
    juce::File makeFreshHome (const juce::String& name) const
    {
        auto home = root.getChildFile (name.replaceCharacter ('/', '_'));
        home.deleteRecursively();
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        return home;
    }

private:
    juce::File root;
};
