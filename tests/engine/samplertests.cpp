/*
 * Checks the processor's sampler against a separate libFLAC decode of each embedded sound.
 * renderNote drives processBlock in host-sized blocks, starting from one note-on at sample 0 with
 * an optional note-off, and stitches the blocks into one buffer. At the sound's own rate the
 * output is compared with the reference sample by sample. At other rates, interpolate reads the
 * reference at the position the voice should have reached.
 */
#include "flacreference.h"

#include <dsp/quorzelpluginprocessor.h>
#include <dsp/samplenotes.h>
#include <embeddedresources.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

namespace
{
    FlacReference decodeSound (const juce::String& name)
    {
        int size = 0;
        // The table names each sound's data as the sound name with the _flac suffix.
        const auto* data = findEmbeddedResource ((name + "_flac").toRawUTF8(), size);
        return FlacReference::decode (data, (size_t) size);
    }

    /** Renders a host note from sample 0, with a note-off after noteOffSeconds. */
    juce::AudioBuffer<float> renderNote (QuorzelAudioProcessor& processor, double sampleRate, int key, int channel,
                                         juce::uint8 velocity, double noteOffSeconds, int totalSamples)
    {
        constexpr int blockSize = 512;
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> output (2, totalSamples);
        juce::AudioBuffer<float> block (2, blockSize);
        // For example, 0.1 s at 48000 Hz is sample 4800, which falls in the block starting at
        // 4608, at offset 192. A time past totalSamples sends no note-off at all.
        const auto noteOffSample = (int) std::lround (noteOffSeconds * sampleRate);

        for (int start = 0; start < totalSamples; start += blockSize)
        {
            const auto length = std::min (blockSize, totalSamples - start);
            // Only the last block gets shorter. Its contents are neither kept nor cleared, so the
            // processor must write every sample itself.
            block.setSize (2, length, false, false, true);

            juce::MidiBuffer midi;

            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (channel, key, velocity), 0);

            if (noteOffSample >= start && noteOffSample < start + length)
                midi.addEvent (juce::MidiMessage::noteOff (channel, key), noteOffSample - start);

            processor.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, block, ch, 0, length);
        }

        return output;
    }

    // Linear interpolation: position 10.25 gives 0.75 of sample 10 plus 0.25 of sample 11. Indices
    // past the end read as 0.
    float interpolate (const std::vector<float>& samples, double position)
    {
        const auto index = (size_t) position;
        const auto alpha = (float) (position - (double) index);
        const auto at = [&] (size_t i) { return i < samples.size() ? samples[i] : 0.0f; };
        return at (index) * (1.0f - alpha) + at (index + 1) * alpha;
    }
}

TEST (Sampler, HoldsTenSoundsEachAnsweringItsOwnKeyOnAnyChannel)
{
    QuorzelAudioProcessor processor;

    EXPECT_EQ (processor.synth.getNumVoices(), 16);
    ASSERT_EQ (processor.synth.getNumSounds(), 10);

    int index = 0;

    // Sounds are indexed in the map's order, so index moves through them in step with the names.
    for (const auto& [name, key] : sampleNotes)
    {
        auto* sound = dynamic_cast<juce::SamplerSound*> (processor.synth.getSound (index++).get());
        ASSERT_NE (sound, nullptr) << name;
        EXPECT_TRUE (sound->getName().isEmpty());

        // Each sound answers exactly one of the 128 keys.
        for (int note = 0; note < 128; ++note)
            EXPECT_EQ (sound->appliesToNote (note), note == key) << name << " note " << note;

        for (int channel = 1; channel <= 16; ++channel)
            EXPECT_TRUE (sound->appliesToChannel (channel)) << name << " channel " << channel;

        const auto reference = decodeSound (name);
        ASSERT_NE (sound->getAudioData(), nullptr);
        EXPECT_EQ (sound->getAudioData()->getNumChannels(), 2) << name;
        EXPECT_EQ (reference.channels.size(), 2u) << name;
    }
}

TEST (Sampler, EachKeyPlaysItsOwnSoundAndNeighboursStaySilent)
{
    QuorzelAudioProcessor processor;
    int channel = 1;

    for (const auto& [name, key] : sampleNotes)
    {
        const auto reference = decodeSound (name);

        // At the sound's own rate the voice reads the sample one to one.
        const int length = 2048;
        // The note-off at 10 s lies beyond the 2048 samples, so only the start of the held note is
        // compared.
        const auto output = renderNote (processor, reference.sampleRate, key, channel, 127, 10.0, length);
        float peak = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                // Velocity 127 gives gain 1, so the output must match the decoded sample to within
                // rounding.
                ASSERT_NEAR (output.getSample (ch, i), reference.channels[(size_t) ch][(size_t) i], 1.0e-6f)
                    << name << " channel " << ch << " sample " << i;
                peak = std::max (peak, std::abs (output.getSample (ch, i)));
            }

        EXPECT_GT (peak, 0.001f) << name;

        // Clearing both lets the next sound start with no voice busy. The channel cycles through 1
        // to 16.
        processor.keyboardState.allNotesOff (0);
        processor.synth.allNotesOff (0, false);
        channel = channel % 16 + 1;
    }

    // Keys just outside 48 to 57, and the two ends of the MIDI range, must stay silent.
    for (int key : { 47, 58, 0, 127 })
    {
        const auto output = renderNote (processor, 48000.0, key, 1, 127, 10.0, 4096);
        EXPECT_EQ (output.getMagnitude (0, output.getNumSamples()), 0.0f) << key;
    }
}

TEST (Sampler, GameOverPlaysWholeAtRecordedPitchAtAnyRateDespiteEarlyNoteOff)
{
    QuorzelAudioProcessor processor;
    const auto reference = decodeSound ("game_over");
    const auto frames = reference.getNumFrames();
    ASSERT_GT (frames, 0u);

    for (double sampleRate : { 44100.0, 48000.0 })
    {
        // If the reference were 44100 Hz and played at 48000, the ratio would be 0.91875. Each
        // output sample then moves that far through the recording, which lasts frames / 0.91875
        // output samples.
        const auto ratio = reference.sampleRate / sampleRate;
        const auto expectedLength = (int) std::ceil ((double) frames / ratio);
        // The note-off at 0.1 s comes long before the end. The 4096 extra samples show that the
        // voice has fallen silent.
        const auto output = renderNote (processor, sampleRate, 51, 1, 100, 0.1, expectedLength + 4096);
        const auto gain = 100.0f / 127.0f;

        double worst = 0.0;

        // The last two samples are skipped, because there interpolation reads past the recording's
        // end.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < expectedLength - 2; ++i)
            {
                const auto expected = gain * interpolate (reference.channels[(size_t) ch], i * ratio);
                const auto actual = output.getSample (ch, i);

                // The 1000 s release lowers the level by well under 1 % over the sound.
                worst = std::max (worst, (double) std::abs (actual - expected) - 0.01 * std::abs (expected));
            }

        // Compared over the whole sample: a sound cut short, or played at another pitch, fails here.
        EXPECT_LT (worst, 1.0e-3) << sampleRate;

        // After the sample's end the voice has stopped.
        EXPECT_EQ (output.getMagnitude (expectedLength + 2, output.getNumSamples() - expectedLength - 2), 0.0f);

        for (int v = 0; v < processor.synth.getNumVoices(); ++v)
            EXPECT_FALSE (processor.synth.getVoice (v)->isVoiceActive());
    }
}
