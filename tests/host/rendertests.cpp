// Each of the ten keys, played from host MIDI through each built plug-in, sounds its own FLAC file:
// sample for sample at the file's own rate, and for the file's full length at 48 kHz.
#include "flacreference.h"
#include "hostedformat.h"
#include "jucehost.h"

#include <gtest/gtest.h>

namespace
{
    struct Sound
    {
        const char* name;
        int key;

        friend std::ostream& operator<< (std::ostream& stream, const Sound& sound)
        {
            return stream << sound.name << " on key " << sound.key;
        }
    };

    const Sound sounds[] = {
        { "ball_kick", 48 },      { "ball_wall", 49 },      { "explosion", 50 },    { "game_over", 51 },
        { "goal_pc", 52 },        { "goal_player", 53 },    { "power_up_bonus", 54 }, { "power_up_malus", 55 },
        { "press_button", 56 },   { "win_panel", 57 },
    };

    constexpr int blockSize = 512;
    // The note starts inside the first block, so its sample position is tested as well.
    constexpr int noteStart = 100;

    FlacReference decodeSoundFile (const char* name)
    {
        juce::MemoryBlock data;
        const auto file = juce::File (QUORZEL_SOUND_FOLDER).getChildFile (juce::String (name) + ".flac");

        if (! file.loadFileAsData (data))
            throw std::runtime_error ("cannot read " + file.getFullPathName().toStdString());

        return FlacReference::decode (data.getData(), data.getSize());
    }

    /** Plays one full-velocity note on MIDI channel 1, starting at noteStart, in blocks as a host
        does, and returns the whole output.
    */
    juce::AudioBuffer<float> renderNote (juce::AudioPluginInstance& plugin, int key, double sampleRate, int numFrames)
    {
        plugin.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> output (2, numFrames);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < numFrames; start += blockSize)
        {
            const auto length = std::min (blockSize, numFrames - start);
            block.setSize (2, length, false, false, true);
            // Garbage in the buffer must not reach the output.
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.25f, length);

            midi.clear();

            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 127), noteStart);

            plugin.processBlock (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, start, block, channel, 0, length);
        }

        plugin.releaseResources();
        return output;
    }

    int lastSoundingFrame (const juce::AudioBuffer<float>& buffer)
    {
        for (int i = buffer.getNumSamples(); --i >= 0;)
            if (buffer.getSample (0, i) != 0.0f || buffer.getSample (1, i) != 0.0f)
                return i;

        return -1;
    }

    int lastSoundingFrame (const FlacReference& reference)
    {
        for (auto i = reference.getNumFrames(); i-- > 0;)
            if (reference.channels[0][i] != 0.0f || reference.channels[1][i] != 0.0f)
                return (int) i;

        return -1;
    }

    class RenderTest : public testing::TestWithParam<std::tuple<HostedFormat, Sound>>
    {
    protected:
        void SetUp() override
        {
            const auto& [format, sound] = GetParam();
            plugin = host.createInstance (format.formatName, format.getPlugin(), 48000.0, blockSize);
            reference = decodeSoundFile (sound.name);
            ASSERT_EQ (reference.channels.size(), 2u);
            ASSERT_GT (lastSoundingFrame (reference), 0);
        }

        JuceHost host;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        FlacReference reference;
    };
}

TEST_P (RenderTest, KeyPlaysItsSoundSampleForSampleAtTheSoundsOwnRate)
{
    const auto& sound = std::get<Sound> (GetParam());
    const auto frames = (int) reference.getNumFrames();
    const auto output = renderNote (*plugin, sound.key, (double) reference.sampleRate, noteStart + frames + 2 * blockSize);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        const auto* rendered = output.getReadPointer (channel);

        for (int i = 0; i < noteStart; ++i)
            ASSERT_EQ (rendered[i], 0.0f) << "before the note, at frame " << i;

        // At the sound's own rate the voice reads the sample one frame per frame, at the gain of
        // a full velocity.
        for (int i = 0; i < frames; ++i)
            ASSERT_NEAR (rendered[noteStart + i], reference.channels[(size_t) channel][(size_t) i], 1.0e-5f)
                << "at frame " << i << " of the sound";
    }

    EXPECT_LE (lastSoundingFrame (output), noteStart + frames) << "the sound must end with its sample";
}

TEST_P (RenderTest, KeyPlaysItsSoundAtItsRecordedPitchAt48kHz)
{
    const auto& sound = std::get<Sound> (GetParam());
    const auto ratio = 48000.0 / reference.sampleRate;
    const auto expectedEnd = noteStart + (int) std::lround (lastSoundingFrame (reference) * ratio);
    const auto output = renderNote (*plugin, sound.key, 48000.0, expectedEnd + 2 * blockSize);

    // Played at the recorded pitch, the sound lasts as long as its file, whatever the host's rate.
    EXPECT_NEAR (lastSoundingFrame (output), expectedEnd, 2 + ratio);
    EXPECT_GT (output.getMagnitude (0, noteStart, expectedEnd - noteStart), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (BuiltPlugins, RenderTest, testing::Combine (testing::ValuesIn (hostedFormats), testing::ValuesIn (sounds)),
                          [] (const auto& test)
                          {
                              return std::string (std::get<HostedFormat> (test.param).formatName) + "_"
                                   + std::get<Sound> (test.param).name;
                          });
