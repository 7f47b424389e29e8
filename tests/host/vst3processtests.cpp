// The built VST3 processing what hosts really send: sample rates that are no rates, blocks
// longer than setupProcessing announced, and empty blocks. A note-on at the block's
// first sample asks for sound each time; the host's buffers are longer than the block, with a
// guard value past its end.
#include "builtplugins.h"
#include "hostblock.h"
#include "vst3host.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>

#include <limits>
#include <vector>

using namespace Steinberg;

namespace
{
    using Expected = HostBlock::Expected;
    // The pitch of the note-on sent in each block; the produced event list is checked for this
    // same pitch, so the plug-in must pass the note on unchanged.
    constexpr int soundKey = 50;

    /** The host's side of an event list: what it sends, or what the plug-in adds. */
    class HostEventList : public Vst::IEventList
    {
    public:
        int32 PLUGIN_API getEventCount() override    { return (int32) events.size(); }

        // Any index outside [0, count) returns kInvalidArgument and leaves e untouched, so a
        // plug-in that reads past the list gets an error, not a stale event.
        tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
        {
            if (index < 0 || index >= getEventCount())
                return kInvalidArgument;

            e = events[(size_t) index];
            return kResultOk;
        }

        // Appends a copy in the order the plug-in adds events; the produced list is read only
        // after process returns.
        tresult PLUGIN_API addEvent (Vst::Event& e) override
        {
            events.push_back (e);
            return kResultOk;
        }

        // Answers only for IEventList and FUnknown; any other interface id clears object and
        // returns kNoInterface.
        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
        {
            if (FUnknownPrivate::iidEqual (iid, Vst::IEventList::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                *object = this;
                return kResultOk;
            }

            *object = nullptr;
            return kNoInterface;
        }

        // Lives on the test's stack.
        uint32 PLUGIN_API addRef() override   { return 1; }
        // Both counts are fixed at 1, so no call from the plug-in can free the list.
        uint32 PLUGIN_API release() override  { return 1; }

        std::vector<Vst::Event> events;
    };

    // One row of the table: announcedBlockSize becomes the maximum block size given to
    // setupProcessing, and numSamples is the size process is then told; the two differ in
    // ShorterBlock and LongerBlock.
    struct ProcessCase
    {
        const char* name;
        double sampleRate;
        int32 announcedBlockSize;
        int32 numSamples;
        Expected expected;
    };

    // Lets gtest print a failing case by its name instead of its raw bytes.
    void PrintTo (const ProcessCase& c, std::ostream* os)  { *os << c.name; }

    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // Rates that are NaN, infinite, zero or negative expect silence; tiny and huge rates only need
    // finite output; LongerBlock announces 16 samples and then sends 8192.
    const ProcessCase processCases[] =
    {
        { "Rate48000",     48000.0,    512, 512,  Expected::sounds },
        { "RateNaN",       notANumber, 512, 512,  Expected::silent },
        { "RateNegative",  -48000.0,   512, 512,  Expected::silent },
        { "RateZero",      0.0,        512, 512,  Expected::silent },
        { "RateInfinite",  infinity,   512, 512,  Expected::silent },
        { "RateTiny",      1e-30,      512, 512,  Expected::finite },
        { "RateHuge",      1e30,       512, 512,  Expected::finite },
        { "ShorterBlock",  48000.0,    512, 100,  Expected::sounds },
        { "LongerBlock",   48000.0,    16,  8192, Expected::silent },
        { "EmptyBlock",    48000.0,    512, 0,    Expected::silent },
        // A negative count is refused before anything is written into the host's buffers.
        { "NegativeBlock", 48000.0,    512, -1,   Expected::silent },
        { "Int32MinBlock", 48000.0,    512, std::numeric_limits<int32>::min(), Expected::silent },
    };

    class Vst3ProcessTest : public ::testing::TestWithParam<ProcessCase>
    {
    protected:
        // Each parameter runs in a new fixture, so each case loads the built library into a fresh
        // host.
        Vst3Host host { BuiltPlugins::getVst3Library() };
    };
}

TEST_P (Vst3ProcessTest, WritesNothingPastTheBlockAndPassesTheNoteOn)
{
    const auto& c = GetParam();
    auto component = host.createInstance<Vst::IComponent> (host.findClass (kVstAudioEffectClass).cid);
    ASSERT_NE (component, nullptr);

    // Queries the component for IAudioProcessor; null means the class doesn't implement it.
    FUnknownPtr<Vst::IAudioProcessor> processor (component.get());
    ASSERT_NE (processor, nullptr);

    ASSERT_EQ (component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), kResultOk);
    ASSERT_EQ (component->activateBus (Vst::kEvent, Vst::kInput, 0, true), kResultOk);
    // The event output bus is activated so that the plug-in can add the note to produced.
    ASSERT_EQ (component->activateBus (Vst::kEvent, Vst::kOutput, 0, true), kResultOk);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, c.announcedBlockSize, c.sampleRate };
    // setupProcessing must accept every rate in the table, however bad, so bad values are to be
    // tolerated here rather than refused.
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    ASSERT_EQ (component->setActive (true), kResultOk);
    processor->setProcessing (true);

    HostBlock block (c.numSamples);

    Vst::AudioBusBuffers output {};
    output.numChannels = 2;
    output.channelBuffers32 = block.getChannels();

    HostEventList input, produced;
    // Value-initialising zeroes busIndex and sampleOffset, so the note lands on the first bus at
    // sample 0.
    Vst::Event noteOn {};
    noteOn.type = Vst::Event::kNoteOnEvent;
    noteOn.noteOn.channel = 0;
    noteOn.noteOn.pitch = soundKey;
    noteOn.noteOn.velocity = 1.0f;
    noteOn.noteOn.noteId = -1;
    input.events.push_back (noteOn);

    // Value-initialising leaves no inputs, parameter changes or process context, so only the
    // output bus and the two event lists are given.
    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = c.numSamples;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputEvents = &input;
    data.outputEvents = &produced;

    // The result of process is not checked; only what it wrote into the block and the produced
    // list is judged.
    processor->process (data);

    processor->setProcessing (false);
    component->setActive (false);

    block.expect (c.expected, 0);

    // The note goes on to the host in every block that is processed at all.
    if (c.numSamples > 0)
    {
        // Exactly one event: the note must be neither dropped nor repeated.
        ASSERT_EQ (produced.events.size(), 1u);
        EXPECT_EQ (produced.events[0].type, Vst::Event::kNoteOnEvent);
        EXPECT_EQ (produced.events[0].noteOn.pitch, soundKey);
    }
}

// Test names come from each case's name, so the names must be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, Vst3ProcessTest, ::testing::ValuesIn (processCases),
                          [] (const auto& info) { return std::string (info.param.name); });
