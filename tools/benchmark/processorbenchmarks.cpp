// Timings of the instrument engine: the audio callback with all sixteen voices playing, with
// more notes than voices (voice stealing) and with a hundred host events a block; the synthesiser
// alone on those notes, JUCE's own beside ours; and the construction of a processor, which
// decodes the ten embedded sounds.
#include "dsp/quorzelpluginprocessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numVoices = 16;
    // The shortest sound ends after about ten blocks at 48 kHz; striking the notes again before
    // that keeps every voice playing.
    constexpr int blocksBetweenStrikes = 8;

    /** Sixteen notes on the ten keys: a key struck again on its channel takes over its own voice,
        so the last six notes go to a second channel.
    */
    void strikeAllVoices (juce::MidiBuffer& midi)
    {
        for (int i = 0; i < numVoices; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1 + i / 10, 48 + i % 10, (juce::uint8) 100), 0);
    }

    int countActiveVoices (juce::Synthesiser& synth)
    {
        int active = 0;

        for (int i = 0; i < synth.getNumVoices(); ++i)
            if (synth.getVoice (i)->isVoiceActive())
                ++active;

        return active;
    }

    /** Times one block after another: playBlock puts each block's events into the MIDI buffer,
        render runs the block.
    */
    template <typename Render>
    void timeBlocks (benchmark::State& state, void (*playBlock) (int, juce::MidiBuffer&), Render&& render)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        int block = 0;

        for (auto _ : state)
        {
            midi.clear();
            playBlock (block++, midi);

            render (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        // Frames per second; a block of 512 frames lasts 10.7 ms at 48 kHz.
        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void strikeAllVoicesNowAndThen (int block, juce::MidiBuffer& midi)
    {
        if (block % blocksBetweenStrikes == 0)
            strikeAllVoices (midi);
    }

    void processBlockWithSixteenVoices (benchmark::State& state)
    {
        QuorzelAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        // Check once, untimed, that the voices last from one strike to the next.
        for (int block = 0; block < blocksBetweenStrikes; ++block)
        {
            midi.clear();

            if (block == 0)
                strikeAllVoices (midi);

            processor.processBlock (buffer, midi);
        }

        if (countActiveVoices (processor.synth) != numVoices)
        {
            state.SkipWithError ("not all voices play until the next strike");
            return;
        }

        timeBlocks (state, strikeAllVoicesNowAndThen,
                    [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); });
    }

    /** Twenty-four notes struck together every few blocks and released in between: with the
        sounds' 1000 s release every voice keeps sounding, so eight notes of each chord, and from
        the second chord on all twenty-four, steal a voice.
    */
    void strikeTwentyFourNotes (int block, juce::MidiBuffer& midi)
    {
        if (block % blocksBetweenStrikes == 0)
            for (int i = 0; i < 24; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1 + i / 10, 48 + i % 10, (juce::uint8) 100), i);

        if (block % blocksBetweenStrikes == blocksBetweenStrikes / 2)
            for (int i = 0; i < 24; ++i)
                midi.addEvent (juce::MidiMessage::noteOff (1 + i / 10, 48 + i % 10), 100 + i);
    }

    /** Fifty short notes a block, on and off, over all channels: every note-on past the sixteenth
        of the run steals a voice.
    */
    void playAHundredEvents (int block, juce::MidiBuffer& midi)
    {
        for (int i = 0; i < 50; ++i)
        {
            const auto channel = 1 + (block + i) % 16;
            const auto key = 48 + (block * 3 + i) % 10;
            midi.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100), i * 10);
            midi.addEvent (juce::MidiMessage::noteOff (channel, key), i * 10 + 5);
        }
    }

    template <void (*playBlock) (int, juce::MidiBuffer&)>
    void processBlockWith (benchmark::State& state)
    {
        QuorzelAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);

        timeBlocks (state, playBlock,
                    [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); });
    }

    /** The same notes on a synthesiser of the given type alone, with the processor's voices and
        sounds: JUCE's own, whose voice stealing allocates, beside ours.
    */
    template <typename SynthesiserType, void (*playBlock) (int, juce::MidiBuffer&)>
    void renderSynthesiserWith (benchmark::State& state)
    {
        QuorzelAudioProcessor processor;
        SynthesiserType synth;

        for (int i = 0; i < processor.synth.getNumVoices(); ++i)
            synth.addVoice (new juce::SamplerVoice());

        for (int i = 0; i < processor.synth.getNumSounds(); ++i)
            synth.addSound (processor.synth.getSound (i));

        synth.setCurrentPlaybackSampleRate (sampleRate);

        timeBlocks (state, playBlock, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
        {
            b.clear();
            synth.renderNextBlock (b, m, 0, blockSize);
        });
    }

    void constructProcessor (benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto processor = std::make_unique<QuorzelAudioProcessor>();
            benchmark::DoNotOptimize (processor.get());
        }
    }
}

BENCHMARK (processBlockWithSixteenVoices)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockWith<strikeTwentyFourNotes>)->Name ("processBlockStealingVoices")->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockWith<playAHundredEvents>)->Name ("processBlockWithAHundredEventsABlock")->Unit (benchmark::kMicrosecond);
BENCHMARK (renderSynthesiserWith<juce::Synthesiser, strikeTwentyFourNotes>)->Name ("renderStealingVoices/juce::Synthesiser")->Unit (benchmark::kMicrosecond);
BENCHMARK (renderSynthesiserWith<NonAllocatingSynthesiser, strikeTwentyFourNotes>)->Name ("renderStealingVoices/NonAllocatingSynthesiser")->Unit (benchmark::kMicrosecond);
BENCHMARK (renderSynthesiserWith<juce::Synthesiser, playAHundredEvents>)->Name ("renderAHundredEventsABlock/juce::Synthesiser")->Unit (benchmark::kMicrosecond);
BENCHMARK (renderSynthesiserWith<NonAllocatingSynthesiser, playAHundredEvents>)->Name ("renderAHundredEventsABlock/NonAllocatingSynthesiser")->Unit (benchmark::kMicrosecond);
BENCHMARK (constructProcessor)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
