// The audio callback allocates nothing: every heap allocation of the audio thread inside
// processBlock is counted, over 600 blocks of each way a host and the editor side use it.
#include <allocationcounter.h>

#include <dsp/quorzelpluginprocessor.h>
#include <gtest/gtest.h>

#include <functional>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numBlocks = 600;

    /** What a host and the editor side do before one block: the host's events go into the
        block's MIDI buffer, notes of other threads onto the keyboard state. Returns the number
        of notes queued on the keyboard state.
    */
    using BlockPreparation = std::function<int (int block, juce::MidiBuffer& hostMidi, juce::MidiKeyboardState&)>;

    struct AllocationCase
    {
        const char* name;
        int voicesSoundingAfterTheFirstBlock;
        BlockPreparation prepareBlock;
    };

    juce::MidiMessage noteOn (int channel, int key)   { return juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100); }

    /** Every key of the ten sounds on enough channels for the given number of notes. */
    void addNoteOns (juce::MidiBuffer& midi, int numNotes, int samplePosition)
    {
        for (int i = 0; i < numNotes; ++i)
            midi.addEvent (noteOn (1 + i / 10, 48 + i % 10), samplePosition);
    }

    /** JUCE's wrappers keep one MIDI buffer for all blocks, with room for 2048 bytes. */
    juce::MidiBuffer makeWrapperMidiBuffer()
    {
        juce::MidiBuffer midi;
        midi.ensureSize (2048);
        return midi;
    }

    /** The most controller events that such a buffer holds without growing. */
    int controllersFillingAWrapperBuffer()
    {
        static const int count = []
        {
            auto midi = makeWrapperMidiBuffer();

            for (int n = 0;; ++n)
            {
                testsupport::ScopedAllocationCounter counter;
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), n);

                if (counter.getCount() > 0)
                    return n;
            }
        }();

        return count;
    }

    const AllocationCase allocationCases[] =
    {
        { "SixteenVoicesSounding", 16, [] (int block, juce::MidiBuffer& midi, juce::MidiKeyboardState& state)
            {
                // Sixteen distinct notes, a controller in every block and, once the shortest
                // sound has ended, a note from another thread.
                if (block == 0)
                    addNoteOns (midi, 16, 0);

                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 3);

                if (block != 20)
                    return 0;

                state.noteOn (3, 49, 0.5f);
                return 1;
            } },

        { "TwentyFourOverlappingNotesStealVoices", 16, [] (int block, juce::MidiBuffer& midi, juce::MidiKeyboardState&)
            {
                // The 1000 s release keeps released voices sounding, so the last eight notes
                // of each chord steal, and so does every note of the next chord.
                if (block % 8 == 0)
                    addNoteOns (midi, 24, 0);

                if (block % 8 == 4)
                    for (int i = 0; i < 24; ++i)
                        midi.addEvent (juce::MidiMessage::noteOff (1 + i / 10, 48 + i % 10), 100 + i);

                return 0;
            } },

        { "AHundredHostEventsABlock", 16, [] (int block, juce::MidiBuffer& midi, juce::MidiKeyboardState&)
            {
                for (int i = 0; i < 50; ++i)
                {
                    const auto channel = 1 + (block + i) % 16;
                    const auto key = 48 + (block * 3 + i) % 10;
                    midi.addEvent (noteOn (channel, key), i * 10);
                    midi.addEvent (juce::MidiMessage::noteOff (channel, key), i * 10 + 5);
                }

                return 0;
            } },

        { "KeyboardNotesMergedIntoAFullHostBuffer", 4, [] (int, juce::MidiBuffer& midi, juce::MidiKeyboardState& state)
            {
                // The host's events take all the room that a wrapper's buffer has.
                for (int i = 0; i < controllersFillingAWrapperBuffer(); ++i)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, 7, 64), i % blockSize);

                // Notes from the strip and the page, played since the last block.
                for (int key = 48; key < 52; ++key)
                {
                    state.noteOn (1, key, 0.8f);
                    state.noteOff (1, key, 0.0f);
                }

                return 8;
            } },
    };

    void PrintTo (const AllocationCase& c, std::ostream* os)   { *os << c.name; }

    int countSoundingVoices (const juce::Synthesiser& synth)
    {
        int sounding = 0;

        for (int i = 0; i < synth.getNumVoices(); ++i)
            sounding += synth.getVoice (i)->isVoiceActive() ? 1 : 0;

        return sounding;
    }

    class AudioThreadAllocation : public testing::TestWithParam<AllocationCase> {};
}

TEST_P (AudioThreadAllocation, ProcessBlockAllocatesNothing)
{
    QuorzelAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);

    auto hostMidi = makeWrapperMidiBuffer();

    long allocations = 0;
    std::string firstAllocations;
    float loudest = 0.0f;

    for (int block = 0; block < numBlocks; ++block)
    {
        hostMidi.clear();
        const auto queuedNotes = GetParam().prepareBlock (block, hostMidi, processor.keyboardState);
        const auto hostEvents = hostMidi.getNumEvents();

        {
            testsupport::ScopedAllocationCounter counter;
            processor.processBlock (buffer, hostMidi);

            if (counter.getCount() > 0 && allocations == 0)
                firstAllocations = counter.describeAllocations();

            allocations += counter.getCount();
        }

        if (block == 0)
            EXPECT_EQ (countSoundingVoices (processor.synth), GetParam().voicesSoundingAfterTheFirstBlock);

        // The block's MIDI output: the host's events and the notes merged from the keyboard state.
        ASSERT_EQ (hostMidi.getNumEvents(), hostEvents + queuedNotes) << "block " << block;
        loudest = std::max (loudest, buffer.getMagnitude (0, 0, blockSize));
    }

    std::cout << GetParam().name << ": " << allocations << " allocations in " << numBlocks << " blocks" << std::endl;
    EXPECT_EQ (allocations, 0) << "the first allocating block allocated here:\n" << firstAllocations;
    EXPECT_GT (loudest, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Cases, AudioThreadAllocation, testing::ValuesIn (allocationCases),
                          [] (const auto& test) { return std::string (test.param.name); });
