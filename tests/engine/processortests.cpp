/*
 * Checks what the processor tells a host about itself and how it behaves at the edges: which bus
 * layouts it takes, that an idle block comes out silent, how host MIDI and notes queued on the
 * keyboard state merge into the output, and that programs and state do nothing. Every test in the
 * suite runs on one shared processor, so a test that leaves a note held or something changed would
 * carry that into the tests after it.
 */
#include <dsp/quorzelpluginprocessor.h>
#include <gtest/gtest.h>

namespace
{
    using Layout = juce::AudioProcessor::BusesLayout;

    // Buses are listed in order, and an empty array gives a layout with no buses on that side.
    Layout makeLayout (juce::Array<juce::AudioChannelSet> inputs, juce::Array<juce::AudioChannelSet> outputs)
    {
        Layout layout;
        layout.inputBuses = inputs;
        layout.outputBuses = outputs;
        return layout;
    }

    class ProcessorTest : public testing::Test
    {
    protected:
        // Created once before the first test and destroyed after the last, so each test sees what
        // the earlier ones left behind.
        static void SetUpTestSuite()      { processor = std::make_unique<QuorzelAudioProcessor>(); }
        static void TearDownTestSuite()   { processor.reset(); }

        static std::unique_ptr<QuorzelAudioProcessor> processor;
    };

    // The static member needs this definition outside the class to have storage.
    std::unique_ptr<QuorzelAudioProcessor> ProcessorTest::processor;
}

TEST_F (ProcessorTest, AcceptsOnlyAMonoOrStereoMainOutput)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();

    // Only the main output decides: mono or stereo passes, anything else or no output at all
    // fails, and the input bus is ignored.
    const struct { const char* name; Layout layout; bool supported; } cases[] {
        { "stereo",                 makeLayout ({}, { stereo }),                                     true },
        { "mono",                   makeLayout ({}, { mono }),                                       true },
        { "5.1",                    makeLayout ({}, { juce::AudioChannelSet::create5point1() }),     false },
        { "disabled output",        makeLayout ({}, { juce::AudioChannelSet::disabled() }),          false },
        { "no output bus",          makeLayout ({}, {}),                                             false },
        { "stereo, 5.1 input",      makeLayout ({ juce::AudioChannelSet::create5point1() }, { stereo }), true },
        { "5.1, stereo input",      makeLayout ({ stereo }, { juce::AudioChannelSet::create5point1() }), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor->isBusesLayoutSupported (c.layout), c.supported) << c.name;
}

TEST_F (ProcessorTest, DescribesAnInstrumentWithOneStereoOutput)
{
    EXPECT_EQ (processor->getName(), "Quorzel");
    EXPECT_EQ (processor->getBusCount (true), 0);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor->getBus (false, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor->acceptsMidi());
    // It produces MIDI because host events are passed on to the output, as the MIDI test below
    // checks.
    EXPECT_TRUE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_FALSE (processor->supportsMPE());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_TRUE (processor->getParameters().isEmpty());
}

TEST_F (ProcessorTest, SilencesADirtyBufferWhenNothingPlays)
{
    processor->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);

    // 0.5 plus the index is never 0, so any sample the processor skips fails the check below.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, 0.5f + (float) i);

    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (channel, i), 0.0f) << "channel " << channel << " sample " << i;

    // With no events in and no notes queued, no events come out.
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (ProcessorTest, PassesHostMidiOnAndMergesQueuedKeyboardNotes)
{
    processor->prepareToPlay (44100.0, 256);

    const auto hostNoteOn = juce::MidiMessage::noteOn (3, 50, (juce::uint8) 90);
    const auto hostController = juce::MidiMessage::controllerEvent (3, 7, 100);
    const auto hostNoteOff = juce::MidiMessage::noteOff (3, 50, (juce::uint8) 0);

    juce::MidiBuffer midi;
    midi.addEvent (hostNoteOn, 10);
    midi.addEvent (hostController, 20);
    midi.addEvent (hostNoteOff, 200);

    // A note queued on the keyboard state, to be merged into this block's MIDI.
    processor->keyboardState.noteOn (1, 48, 0.8f);

    juce::AudioBuffer<float> buffer (2, 256);
    processor->processBlock (buffer, midi);

    std::vector<std::pair<juce::MidiMessage, int>> events;

    for (const auto metadata : midi)
        events.emplace_back (metadata.getMessage(), metadata.samplePosition);

    // Matches by raw bytes and sample position, so channel, note, velocity and timing must all
    // agree. The order of events in the buffer is not checked.
    auto containsAt = [&] (const juce::MidiMessage& wanted, int position)
    {
        return std::any_of (events.begin(), events.end(), [&] (const auto& event)
        {
            return event.second == position && event.first.getRawDataSize() == wanted.getRawDataSize()
                   && std::memcmp (event.first.getRawData(), wanted.getRawData(), (size_t) wanted.getRawDataSize()) == 0;
        });
    };

    // Three host events plus one queued note: a count of four shows nothing was dropped or
    // doubled.
    ASSERT_EQ (events.size(), 4u);
    EXPECT_TRUE (containsAt (hostNoteOn, 10));
    EXPECT_TRUE (containsAt (hostController, 20));
    EXPECT_TRUE (containsAt (hostNoteOff, 200));

    // The one queued note lands on the block's first sample, with its velocity kept.
    EXPECT_TRUE (containsAt (juce::MidiMessage::noteOn (1, 48, 0.8f), 0));

    // Host notes reach the keyboard state too.
    EXPECT_FALSE (processor->keyboardState.isNoteOn (3, 50));
    // Note 50 read as off above because the host's note-off at sample 200 was also applied. Note
    // 48 has had no note-off yet.
    EXPECT_TRUE (processor->keyboardState.isNoteOn (1, 48));

    // Releases the queued note and runs one more block, so the shared processor holds no note for
    // the next test.
    processor->keyboardState.allNotesOff (0);
    juce::MidiBuffer flush;
    processor->processBlock (buffer, flush);
}

TEST_F (ProcessorTest, HasOneNamelessProgramThatCannotBeChanged)
{
    EXPECT_EQ (processor->getNumPrograms(), 1);

    // Indices past the single program, or negative ones, still give an empty name.
    for (int index : { 0, 7, -1 })
        EXPECT_TRUE (processor->getProgramName (index).isEmpty()) << index;

    processor->setCurrentProgram (3);
    EXPECT_EQ (processor->getCurrentProgram(), 0);

    processor->changeProgramName (0, "renamed");
    EXPECT_TRUE (processor->getProgramName (0).isEmpty());
}

TEST_F (ProcessorTest, KeepsNoState)
{
    juce::MemoryBlock empty;
    processor->getStateInformation (empty);
    EXPECT_EQ (empty.getSize(), 0u);

    // Data already in the block is left as it is: nothing is cleared and nothing is appended.
    juce::MemoryBlock prefilled ("abc", 3);
    processor->getStateInformation (prefilled);
    EXPECT_EQ (prefilled, juce::MemoryBlock ("abc", 3));

    // These bytes are of no known format, and a null pointer with size 0 follows. Neither load may
    // fail or change what the processor reports afterwards.
    const char garbage[] = { 0x00, char (0xff), 'V', 'C', '2', '!', 0x7f };
    processor->setStateInformation (garbage, (int) sizeof (garbage));
    processor->setStateInformation (nullptr, 0);

    juce::MemoryBlock after;
    processor->getStateInformation (after);
    EXPECT_EQ (after.getSize(), 0u);
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
}
