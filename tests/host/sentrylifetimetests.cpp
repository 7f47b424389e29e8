// The crash-report object of the built Quorzel.vst3 as a host lives with it: the first instance
// builds and initialises it, later ones share it, and once the last instance has gone the next
// one builds a new object. Each object begins its own log file, so the log folder tells.
#include "builtplugins.h"
#include "pluginlogs.h"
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
        std::shared_ptr<Vst::IComponent> createComponent()
        {
            auto component = host.createInstance<Vst::IComponent> (host.findClass (kVstAudioEffectClass).cid);
            EXPECT_NE (component, nullptr);
            return component;
        }

        const PluginLogs logs;
        Vst3Host host { BuiltPlugins::getVst3Library() };
    };
}

TEST_F (SentryLifetimeTest, InstancesShareOneObjectAndTheNextAfterTheLastBuildsANewOne)
{
    auto first = createComponent();

    auto files = logs.getNewFiles();
    ASSERT_EQ (files.size(), 1);
    const auto firstLog = files[0];
    EXPECT_EQ (PluginLogs::countLines (firstLog, "Starting Log for Quorzel 1.2.103"), 1);
    EXPECT_EQ (PluginLogs::countLines (firstLog, "Crash database is at "), 1);

    // Later instances only fetch the object: no new log, no second initialisation, also after
    // the first instance has gone while another one lives.
    auto second = createComponent();
    first.reset();
    auto third = createComponent();

    EXPECT_EQ (logs.getNewFiles(), files);
    EXPECT_EQ (PluginLogs::countLines (firstLog, "Crash database is at "), 1);

    // The last instance takes the framework and the object with it.
    second.reset();
    third.reset();

    auto fourth = createComponent();
    files = logs.getNewFiles();
    ASSERT_EQ (files.size(), 2);

    const auto secondLog = files[0] == firstLog ? files[1] : files[0];
    EXPECT_EQ (PluginLogs::countLines (secondLog, "Starting Log for Quorzel 1.2.103"), 1);
    EXPECT_EQ (PluginLogs::countLines (secondLog, "Crash database is at "), 1);
    EXPECT_EQ (PluginLogs::countLines (firstLog, "Crash database is at "), 1);
}
