// The crash-report object of the built Quorzel.vst3 as a host lives with it: the first instance
// builds and initialises it, later ones share it, and once the last instance has gone the next
// one builds a new object. Each object begins its own log file, so the log folder tells.
#include "builtplugins.h"
#include "vst3host.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

using namespace Steinberg;

namespace
{
    class SentryLifetimeTest : public testing::Test
    {
    protected:
        /** The plug-in's log folder: "Logs" in JUCE's application-data folder, below HOME. */
        static juce::File getLogFolder()
        {
            return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Logs");
        }

        /** The log files begun since the test started. */
        juce::Array<juce::File> getNewLogFiles() const
        {
            juce::Array<juce::File> files;

            for (const auto& file : getLogFolder().findChildFiles (juce::File::findFiles, false, "Quorzel*.log"))
                if (! logFilesBefore.contains (file))
                    files.add (file);

            return files;
        }

        static int countLines (const juce::File& file, const juce::String& start)
        {
            juce::StringArray lines;
            file.readLines (lines);

            int count = 0;

            for (const auto& line : lines)
                count += line.startsWith (start) ? 1 : 0;

            return count;
        }

        std::shared_ptr<Vst::IComponent> createComponent()
        {
            auto component = host.createInstance<Vst::IComponent> (host.findClass (kVstAudioEffectClass).cid);
            EXPECT_NE (component, nullptr);
            return component;
        }

        const juce::Array<juce::File> logFilesBefore = getLogFolder().findChildFiles (juce::File::findFiles, false, "Quorzel*.log");
        Vst3Host host { BuiltPlugins::getVst3Library() };
    };
}

TEST_F (SentryLifetimeTest, InstancesShareOneObjectAndTheNextAfterTheLastBuildsANewOne)
{
    auto first = createComponent();

    auto files = getNewLogFiles();
    ASSERT_EQ (files.size(), 1);
    const auto firstLog = files[0];
    EXPECT_EQ (countLines (firstLog, "Starting Log for Quorzel 1.2.103"), 1);
    EXPECT_EQ (countLines (firstLog, "Crash database is at "), 1);

    // Later instances only fetch the object: no new log, no second initialisation, also after
    // the first instance has gone while another one lives.
    auto second = createComponent();
    first.reset();
    auto third = createComponent();

    EXPECT_EQ (getNewLogFiles(), files);
    EXPECT_EQ (countLines (firstLog, "Crash database is at "), 1);

    // The last instance takes the framework and the object with it.
    second.reset();
    third.reset();

    auto fourth = createComponent();
    files = getNewLogFiles();
    ASSERT_EQ (files.size(), 2);

    const auto secondLog = files[0] == firstLog ? files[1] : files[0];
    EXPECT_EQ (countLines (secondLog, "Starting Log for Quorzel 1.2.103"), 1);
    EXPECT_EQ (countLines (secondLog, "Crash database is at "), 1);
    EXPECT_EQ (countLines (firstLog, "Crash database is at "), 1);
}
