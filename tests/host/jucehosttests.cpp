// What a JUCE-based host sees of each built plug-in: its description and the instance's buses,
// MIDI and programs.
#include "hostedformat.h"
#include "jucehost.h"

#include <gtest/gtest.h>

namespace
{
    struct OutputBus
    {
        const char* name;
        juce::AudioChannelSet layout;
    };

    /** Where the two formats differ in what JUCE's host code makes of them. */
    struct HostView
    {
        HostedFormat format;
        // The VST2 host code spells the version number with four parts.
        const char* version;
        // JUCE's VST3 host code finds programs through a program-change parameter, which JUCE's
        // VST3 wrapper adds only for more than one program.
        int numPrograms;
        // The VST2 host code makes one bus of the pins that the speaker flag ties to the
        // arrangement, named after the first of them.
        std::vector<OutputBus> outputBuses;

        friend std::ostream& operator<< (std::ostream& stream, const HostView& view)
        {
            return stream << view.format;
        }
    };

    const HostView hostViews[] = {
        { hostedFormats[0], "1.2.103",   0, { { "Output", juce::AudioChannelSet::stereo() } } },
        { hostedFormats[1], "1.2.103.0", 1, { { "Output L", juce::AudioChannelSet::stereo() } } },
    };

    class JuceHostTest : public testing::TestWithParam<HostView>
    {
    protected:
        JuceHost host;
    };
}

TEST_P (JuceHostTest, DescribesAnInstrumentWithTwoOutputs)
{
    const auto& format = GetParam().format;
    const auto description = host.describe (format.formatName, format.getPlugin());

    EXPECT_EQ (description.name, "Quorzel");
    EXPECT_EQ (description.descriptiveName, "Quorzel");
    EXPECT_EQ (description.manufacturerName, "Morvane Audio");
    EXPECT_EQ (description.version, GetParam().version);
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_P (JuceHostTest, InstanceHasTwoOutputChannelsMidiBothWaysAndNoNamedProgram)
{
    const auto& format = GetParam().format;
    const auto instance = host.createInstance (format.formatName, format.getPlugin(), 48000.0, 512);

    EXPECT_EQ (instance->getName(), "Quorzel");
    EXPECT_EQ (instance->getBusCount (true), 0);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    const auto& expectedBuses = GetParam().outputBuses;
    ASSERT_EQ (instance->getBusCount (false), (int) expectedBuses.size());

    for (int i = 0; i < (int) expectedBuses.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (instance->getBus (false, i)->getName(), expectedBuses[(size_t) i].name);
        EXPECT_EQ (instance->getBus (false, i)->getCurrentLayout(), expectedBuses[(size_t) i].layout);
    }

    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);

    EXPECT_EQ (instance->getNumPrograms(), GetParam().numPrograms);
    EXPECT_EQ (instance->getCurrentProgram(), 0);
    EXPECT_EQ (instance->getProgramName (0), "");
}

INSTANTIATE_TEST_SUITE_P (BuiltPlugins, JuceHostTest, testing::ValuesIn (hostViews),
                          [] (const auto& test) { return std::string (test.param.format.formatName); });
