// The built VST2 processing what hosts really send: effSetSampleRate with rates that are no
// rates, and blocks longer than effSetBlockSize announced, in the host's own buffers, which are
// as long as the host says. A note-on at a given frame asks for sound each time; the host's
// buffers are longer than the block, with a guard value past its end.
#include "builtplugins.h"
#include "vst2host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr float guardValue = 1234.5f;
    constexpr int guardLength = 64;
    constexpr unsigned char soundKey = 50;

    /** effProcessEvents with one event; the interface declares its event list open-ended. */
    struct OneEvent
    {
        int numEvents = 1;
        VstIntPtr reserved = 0;
        VstEvent* events[1] {};
    };

    enum class Expected
    {
        sounds,     // silent up to the note, then the sound
        silent,     // every sample of the block is 0
        finite      // an odd rate, but a rate: whatever plays, nothing breaks
    };

    struct ProcessCase
    {
        const char* name;
        float sampleRate;
        int announcedBlockSize;
        int numFrames;
        int noteFrame;
        Expected expected;
    };

    void PrintTo (const ProcessCase& c, std::ostream* os)  { *os << c.name; }

    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    const ProcessCase processCases[] =
    {
        { "Rate48000",    48000.0f,   512, 512,  100,  Expected::sounds },
        { "RateNaN",      notANumber, 512, 512,  0,    Expected::silent },
        { "RateNegative", -48000.0f,  512, 512,  0,    Expected::silent },
        { "RateZero",     0.0f,       512, 512,  0,    Expected::silent },
        { "RateInfinite", infinity,   512, 512,  0,    Expected::silent },
        { "RateTiny",     1e-30f,     512, 512,  0,    Expected::finite },
        { "RateHuge",     1e30f,      512, 512,  0,    Expected::finite },
        { "LongerBlock",  48000.0f,   16,  8192, 5000, Expected::sounds },
    };

    class Vst2ProcessTest : public ::testing::TestWithParam<ProcessCase>
    {
    protected:
        Vst2Host host { BuiltPlugins::getVst2Library() };
    };
}

TEST_P (Vst2ProcessTest, RendersTheHostsWholeBlockAtAUsableRateOnly)
{
    const auto& c = GetParam();
    auto& effect = const_cast<AEffect&> (host.getEffect());

    host.dispatch (effSetSampleRate, 0, 0, nullptr, c.sampleRate);
    host.dispatch (effSetBlockSize, 0, c.announcedBlockSize);
    host.dispatch (effMainsChanged, 0, 1);

    VstMidiEvent noteOn {};
    noteOn.type = kVstMidiType;
    noteOn.byteSize = (int) sizeof (noteOn);
    noteOn.deltaFrames = c.noteFrame;
    noteOn.midiData[0] = 0x90;
    noteOn.midiData[1] = soundKey;
    noteOn.midiData[2] = 127;

    OneEvent events;
    events.events[0] = reinterpret_cast<VstEvent*> (&noteOn);
    host.dispatch (effProcessEvents, 0, 0, &events);

    std::vector<std::vector<float>> channels (2, std::vector<float> ((size_t) (c.numFrames + guardLength), guardValue));
    float* outputs[] = { channels[0].data(), channels[1].data() };
    effect.processReplacing (&effect, nullptr, outputs, c.numFrames);

    host.dispatch (effMainsChanged, 0, 0);

    for (size_t channel = 0; channel < channels.size(); ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        const auto& samples = channels[channel];

        for (int i = c.numFrames; i < c.numFrames + guardLength; ++i)
            ASSERT_EQ (samples[(size_t) i], guardValue) << "written past the block, at sample " << i;

        float peak = 0.0f;

        for (int i = 0; i < c.numFrames; ++i)
        {
            ASSERT_TRUE (std::isfinite (samples[(size_t) i])) << "sample " << i;

            if (c.expected == Expected::sounds && i < c.noteFrame)
                ASSERT_EQ (samples[(size_t) i], 0.0f) << "before the note, sample " << i;

            peak = std::max (peak, std::abs (samples[(size_t) i]));
        }

        if (c.expected == Expected::sounds)
            EXPECT_GT (peak, 0.01f);
        else if (c.expected == Expected::silent)
            EXPECT_EQ (peak, 0.0f);
        else
            EXPECT_LE (peak, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, Vst2ProcessTest, ::testing::ValuesIn (processCases),
                          [] (const auto& info) { return std::string (info.param.name); });
