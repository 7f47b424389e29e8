// The built VST2 processing what hosts really send: effSetSampleRate with rates that are no
// rates, and blocks longer than effSetBlockSize announced, in the host's own buffers, which are
// as long as the host says. A note-on at a given frame asks for sound each time; the host's
// buffers are longer than the block, with a guard value past its end.
#include "builtplugins.h"
#include "hostblock.h"
#include "vst2host.h"
#include "vst24numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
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

    VstMidiEvent makeMidiEvent (int frame, unsigned char status, unsigned char data1, unsigned char data2)
    {
        VstMidiEvent event {};
        event.type = kVstMidiType;
        event.byteSize = (int) sizeof (event);
        event.deltaFrames = frame;
        event.midiData[0] = status;
        event.midiData[1] = data1;
        event.midiData[2] = data2;
        return event;
    }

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

    auto noteOn = makeMidiEvent (c.noteFrame, 0x90, soundKey, 127);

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

namespace
{
    constexpr int blockSize = 512;

    /** A host that has set the effect up at 48 kHz and switched it on. */
    class Vst2HostCycleTest : public testing::Test
    {
    protected:
        Vst2HostCycleTest()
        {
            host.dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
            host.dispatch (effSetBlockSize, 0, blockSize);
            host.dispatch (effMainsChanged, 0, 1);
        }

        void sendEvent (VstMidiEvent event)
        {
            OneEvent events;
            events.events[0] = reinterpret_cast<VstEvent*> (&event);
            host.dispatch (effProcessEvents, 0, 0, &events);
        }

        void processAndExpect (HostBlock::Expected expected)
        {
            HostBlock block (blockSize);
            effect.processReplacing (&effect, nullptr, block.getChannels(), blockSize);
            block.expect (expected, 0);
        }

        Vst2Host host { BuiltPlugins::getVst2Library() };
        AEffect& effect = const_cast<AEffect&> (host.getEffect());
    };
}

TEST_F (Vst2HostCycleTest, IsSilentWhileBypassedAndSoundsAgainAfter)
{
    sendEvent (makeMidiEvent (0, 0x90, soundKey, 127));
    processAndExpect (Expected::sounds);

    EXPECT_EQ (host.dispatch (vst24::effSetBypass, 0, 1), 1);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE ("bypassed block " + std::to_string (i));
        processAndExpect (Expected::silent);
    }

    EXPECT_EQ (host.dispatch (vst24::effSetBypass, 0, 0), 1);
    processAndExpect (Expected::sounds);

    host.dispatch (effMainsChanged, 0, 0);
}

// Some hosts go on calling processReplacing after effMainsChanged (0).
TEST_F (Vst2HostCycleTest, IsSilentWhenProcessedWhileSwitchedOff)
{
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));

        sendEvent (makeMidiEvent (0, 0x90, soundKey, 127));
        processAndExpect (Expected::sounds);

        host.dispatch (effMainsChanged, 0, 0);
        sendEvent (makeMidiEvent (0, 0x90, soundKey, 127));
        processAndExpect (Expected::silent);
        processAndExpect (Expected::silent);

        host.dispatch (effMainsChanged, 0, 1);
    }

    host.dispatch (effMainsChanged, 0, 0);
}

namespace
{
    /** effProcessEvents with many events of one kind of controller, each at its own frame. */
    class ControllerEvents
    {
    public:
        ControllerEvents (int numEvents, unsigned char controller)
        {
            for (int i = 0; i < numEvents; ++i)
                midiEvents.push_back (makeMidiEvent (i % blockSize, 0xB0, controller, (unsigned char) (i % 128)));

            // The interface's list is a count, a reserved field and then the event pointers.
            list.resize (2 + midiEvents.size());
            auto& header = *reinterpret_cast<VstEvents*> (list.data());
            header.numEvents = numEvents;

            for (size_t i = 0; i < midiEvents.size(); ++i)
                list[2 + i] = reinterpret_cast<VstIntPtr> (&midiEvents[i]);
        }

        void* get() noexcept    { return list.data(); }

    private:
        std::vector<VstMidiEvent> midiEvents;
        std::vector<VstIntPtr> list;
    };

    class Vst2EventFloodTest : public Vst2HostCycleTest,
                               public testing::WithParamInterface<int>
    {
    };
}

// A host that sends events but does not process (a stalled transport, a frozen track) must
// neither stall in effProcessEvents nor make the effect hold every event: the next block gets
// the newest events only, and the oldest are gone.
TEST_P (Vst2EventFloodTest, KeepsTheNewestEventsForTheNextBlock)
{
    const int numCalls = GetParam();
    constexpr int eventsPerCall = 1000;
    constexpr unsigned char firstController = 20, floodController = 21, lastController = 22;

    ControllerEvents first (eventsPerCall, firstController), flood (eventsPerCall, floodController),
                     last (eventsPerCall, lastController);

    const auto start = std::chrono::steady_clock::now();

    host.dispatch (effProcessEvents, 0, 0, first.get());

    for (int i = 2; i < numCalls; ++i)
        host.dispatch (effProcessEvents, 0, 0, flood.get());

    host.dispatch (effProcessEvents, 0, 0, last.get());

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::cout << numCalls << " calls of effProcessEvents with " << eventsPerCall << " events each: "
              << elapsed.count() << " s" << std::endl;

    // Only a hang-catching bound: the time taken grew with the square of the events held.
    EXPECT_LT (elapsed.count(), 60.0);

    host.takeMidiEventsSent();
    processAndExpect (Expected::silent);

    const auto passedOn = host.takeMidiEventsSent();
    const auto countOf = [&] (unsigned char controller)
    {
        return std::count_if (passedOn.begin(), passedOn.end(),
                              [controller] (const VstMidiEvent& e) { return e.midiData[1] == controller; });
    };

    EXPECT_EQ (countOf (lastController), eventsPerCall);
    EXPECT_EQ (countOf (firstController), 0);
    EXPECT_LE (passedOn.size(), 16u * eventsPerCall);

    host.dispatch (effMainsChanged, 0, 0);
}

INSTANTIATE_TEST_SUITE_P (Calls, Vst2EventFloodTest, testing::Values (100, 400, 1600));
