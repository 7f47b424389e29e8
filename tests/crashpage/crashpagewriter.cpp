// Writes one crash-report page the way a crash report does, for the browser tests:
//   QuorzelCrashPageWriter <folder> <dsn> <event id> <name> <email>
// The slugs are the product's. The page is opened as usual, so run it with a stand-in opener.
#include <sentry_juce/sentry_juce.h>
#include <ProductSettings.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::cerr << "usage: " << argv[0] << " <folder> <dsn> <event id> <name> <email>\n";
        return 2;
    }

    const auto argument = [argv] (int index) { return juce::String::fromUTF8 (argv[index]); };

    writeCrashReportPage (juce::File::getCurrentWorkingDirectory().getChildFile (argument (1)),
                          argument (2), organisationSlug, projectSlug, argument (3), argument (4), argument (5));
    return 0;
}
