// Timings of the instrument engine: the audio callback with all sixteen voices playing, and the
// construction of a processor, which decodes the ten embedded sounds.
#include "dsp/quorzelpluginprocessor.h"

#include <benchmark/benchmark.h>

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

        int block = 0;

        for (auto _ : state)
        {
            midi.clear();

            if (block++ % blocksBetweenStrikes == 0)
                strikeAllVoices (midi);

            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        // Frames per second; a block of 512 frames lasts 10.7 ms at 48 kHz.
        state.SetItemsProcessed (state.iterations() * blockSize);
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
