// The built VST2 processing what hosts really send: effSetSampleRate with rates that are no
// rates, and blocks longer than effSetBlockSize announced, in the host's own buffers, which are
// as long as the host says. A note-on at a given frame asks for sound each time; the host's
// buffers are longer than the block, with a guard value past its end.
#include "builtplugins.h"
#include "hostblock.h"
#include "vst2host.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
    using Expected = HostBlock::Expected;
    constexpr unsigned char soundKey = 50;

    /** effProcessEvents with one event; the interface declares its event list open-ended. */
    struct OneEvent
    {
        int numEvents = 1;
        VstIntPtr reserved = 0;
        VstEvent* events[1] {};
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

    HostBlock block (c.numFrames);
    effect.processReplacing (&effect, nullptr, block.getChannels(), c.numFrames);

    host.dispatch (effMainsChanged, 0, 0);

    block.expect (c.expected, c.noteFrame);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, Vst2ProcessTest, ::testing::ValuesIn (processCases),
                          [] (const auto& info) { return std::string (info.param.name); });
