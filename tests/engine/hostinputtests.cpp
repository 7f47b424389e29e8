// What processBlock makes of the sample rates and block sizes that hosts really send: rates that
// are no rates, blocks longer than announced (in the host's own buffer, or in JUCE's VST3 buffer
// that only has the announced length) and counts of zero or less.
//
// The channels are longer than the block says, filled with a guard value past the samples that
// really belong to the block, so a write past the end shows as a changed guard.
#include <dsp/quorzelpluginprocessor.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    constexpr float dirtyValue = 0.25f;
    constexpr float guardValue = 1234.5f;
    constexpr int storageLength = 8192 + 64;
    constexpr int soundKey = 50;  // explosion: loud from its first milliseconds

    enum class Expected
    {
        sounds,     // silent up to the note, then the sound
        silent,     // every sample of the block that is really there is 0
        finite,     // a rate that is odd but a rate: whatever plays, nothing breaks
        untouched,  // nothing done at all
        replaced    // too short for the block: left alone, and the buffer given silence of its own
    };

    struct HostInputCase
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        double sampleRate;
        int announcedBlockSize;
        int numSamples;     // what the host passes
        int realLength;     // how many samples the channels really have
        int notePosition;
        Expected expected;
    };

    void PrintTo (const HostInputCase& c, std::ostream* os)  { *os << c.name; }

    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    constexpr auto plain = juce::AudioProcessor::wrapperType_Undefined;
    constexpr auto vst3 = juce::AudioProcessor::wrapperType_VST3;

    const HostInputCase hostInputCases[] =
    {
        { "Rate48000",                plain, 48000.0,    512, 512,  512,  100,  Expected::sounds },
        { "Rate44100",                plain, 44100.0,    512, 512,  512,  0,    Expected::sounds },
        { "RateNaN",                  plain, notANumber, 512, 512,  512,  0,    Expected::silent },
        { "RateNegative",             plain, -48000.0,   512, 512,  512,  0,    Expected::silent },
        { "RateMinusOne",             plain, -1.0,       512, 512,  512,  0,    Expected::silent },
        { "RateZero",                 plain, 0.0,        512, 512,  512,  0,    Expected::silent },
        { "RateInfinite",             plain, infinity,   512, 512,  512,  0,    Expected::silent },
        { "RateMinusInfinite",        plain, -infinity,  512, 512,  512,  0,    Expected::silent },
        { "RateTiny",                 plain, 1e-30,      512, 512,  512,  0,    Expected::finite },
        { "RateHuge",                 plain, 1e30,       512, 512,  512,  0,    Expected::finite },
        { "NoBlockSizeAnnounced",     plain, 48000.0,    0,   512,  512,  20,   Expected::sounds },
        { "NoVst3BlockSizeAnnounced", vst3,  48000.0,    0,   512,  0,    0,    Expected::replaced },
        { "LongerHostBlock",          plain, 48000.0,    16,  8192, 8192, 5000, Expected::sounds },
        { "LongerVst3Block",          vst3,  48000.0,    16,  8192, 16,   0,    Expected::replaced },
        { "Vst3BlockAsAnnounced",     vst3,  48000.0,    512, 512,  512,  10,   Expected::sounds },
        { "Vst3ShorterBlock",         vst3,  48000.0,    512, 100,  512,  10,   Expected::sounds },
        { "EmptyBlock",               plain, 48000.0,    512, 0,    512,  0,    Expected::untouched },
        { "NegativeCount",            plain, 48000.0,    512, -5,   512,  0,    Expected::untouched },
        { "NegativeVst3Count",        vst3,  48000.0,    512, -16,  512,  0,    Expected::untouched },
    };

    class HostInputTest : public ::testing::TestWithParam<HostInputCase>
    {
    protected:
        static std::unique_ptr<QuorzelAudioProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper)
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
            auto processor = std::make_unique<QuorzelAudioProcessor>();
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            return processor;
        }
    };
}

TEST_P (HostInputTest, RendersOnlyWhatIsThereAndPassesTheMidiOn)
{
    const auto& c = GetParam();
    auto processor = makeProcessor (c.wrapper);
    ASSERT_EQ (processor->wrapperType, c.wrapper);

    processor->setRateAndBufferSizeDetails (c.sampleRate, c.announcedBlockSize);
    processor->prepareToPlay (c.sampleRate, c.announcedBlockSize);

    std::vector<std::vector<float>> channels (2, std::vector<float> ((size_t) storageLength, guardValue));
    float* channelPointers[] = { channels[0].data(), channels[1].data() };

    for (auto& channel : channels)
        std::fill (channel.begin(), channel.begin() + c.realLength, dirtyValue);

    const auto hostNote = juce::MidiMessage::noteOn (1, soundKey, (juce::uint8) 127);
    juce::MidiBuffer midi;
    midi.addEvent (hostNote, c.notePosition);

    // Refers to the channels without checking the count, as the wrappers' buffers do.
    juce::AudioBuffer<float> buffer (channelPointers, 2, c.numSamples);
    processor->processBlock (buffer, midi);

    const auto end = juce::jmax (0, juce::jmin (c.numSamples, c.realLength));

    for (size_t channel = 0; channel < channels.size(); ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        const auto& samples = channels[channel];

        for (int i = c.realLength; i < storageLength; ++i)
            ASSERT_EQ (samples[(size_t) i], guardValue) << "written past the end, at sample " << i;

        switch (c.expected)
        {
            case Expected::untouched:
            case Expected::replaced:
                for (int i = 0; i < c.realLength; ++i)
                    ASSERT_EQ (samples[(size_t) i], dirtyValue) << "sample " << i;
                break;

            case Expected::silent:
                for (int i = 0; i < end; ++i)
                    ASSERT_EQ (samples[(size_t) i], 0.0f) << "sample " << i;
                break;

            case Expected::finite:
                for (int i = 0; i < end; ++i)
                    ASSERT_TRUE (std::isfinite (samples[(size_t) i]) && std::abs (samples[(size_t) i]) <= 1.0f) << "sample " << i;
                break;

            case Expected::sounds:
            {
                for (int i = 0; i < c.notePosition; ++i)
                    ASSERT_EQ (samples[(size_t) i], 0.0f) << "before the note, sample " << i;

                float peak = 0.0f;

                for (int i = c.notePosition; i < end; ++i)
                {
                    ASSERT_TRUE (std::isfinite (samples[(size_t) i])) << "sample " << i;
                    peak = juce::jmax (peak, std::abs (samples[(size_t) i]));
                }

                EXPECT_GT (peak, 0.01f);
                break;
            }
        }
    }

    // What JUCE's VST3 wrapper copies to the host after the call.
    if (c.expected == Expected::replaced)
    {
        ASSERT_EQ (buffer.getNumSamples(), c.numSamples);

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_NE (buffer.getReadPointer (channel), channelPointers[channel]);
            EXPECT_EQ (buffer.getMagnitude (channel, 0, c.numSamples), 0.0f) << "channel " << channel;
        }
    }

    // The host's note is the plug-in's MIDI output, whatever became of the audio.
    ASSERT_EQ (midi.getNumEvents(), 1);
    const auto event = *midi.begin();
    EXPECT_EQ (event.samplePosition, c.notePosition);
    EXPECT_TRUE (event.getMessage().isNoteOn());
    EXPECT_EQ (event.getMessage().getNoteNumber(), soundKey);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, HostInputTest, ::testing::ValuesIn (hostInputCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// After a bad rate the processor stays silent until a good one arrives, and then plays.
TEST (HostInputSequenceTest, PlaysAgainOnceAValidRateArrives)
{
    QuorzelAudioProcessor processor;
    const auto render = [&processor] (double sampleRate)
    {
        processor.prepareToPlay (sampleRate, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, soundKey, (juce::uint8) 127), 0);
        processor.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 256);
    };

    EXPECT_GT (render (48000.0), 0.01f);
    EXPECT_EQ (render (notANumber), 0.0f);
    EXPECT_EQ (render (-44100.0), 0.0f);
    EXPECT_GT (render (44100.0), 0.01f);
}
