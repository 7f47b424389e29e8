// The synthesiser steals the very voice that JUCE's own Synthesiser would, and so sounds the same.
#include <dsp/nonallocatingsynthesiser.h>
#include <dsp/quorzelpluginprocessor.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
    /** Sounds split at note 64, so that a voice may be able to play one and not the other. */
    struct SplitSound : public juce::SynthesiserSound
    {
        explicit SplitSound (bool isHigh) : high (isHigh) {}

        // A high sound applies from note 64 up and a low one below it, on every channel.
        bool appliesToNote (int note) override   { return (note >= 64) == high; }
        bool appliesToChannel (int) override     { return true; }

        const bool high;
    };

    /** Sounds until it is stopped without tail-off, as a sampler voice does with a long release. */
    struct HeldVoice : public juce::SynthesiserVoice
    {
        explicit HeldVoice (bool playsHighSound) : playsHigh (playsHighSound) {}

        bool canPlaySound (juce::SynthesiserSound* sound) override
        {
            // A voice made with playsHigh plays both sounds, and any other voice plays only the
            // low one. The cast holds because only SplitSounds are added in these tests.
            return playsHigh || ! static_cast<SplitSound*> (sound)->high;
        }

        void startNote (int, float, juce::SynthesiserSound*, int) override {}
        // A released note stays active, as if in a long release; only a stop without tail-off
        // frees the voice.
        void stopNote (float, bool allowTailOff) override   { if (! allowTailOff) clearCurrentNote(); }
        void pitchWheelMoved (int) override {}
        void controllerMoved (int, int) override {}
        void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}

        const bool playsHigh;
    };

    /** Asks both the framework's rules and ours, about the same voices. */
    struct StealingSynthesiser : public NonAllocatingSynthesiser
    {
        juce::SynthesiserVoice* ourChoice (juce::SynthesiserSound* sound, int channel, int note) const
        {
            // Exposes the protected choice, so both rules are asked about the same voices in the
            // same state.
            return NonAllocatingSynthesiser::findVoiceToSteal (sound, channel, note);
        }

        juce::SynthesiserVoice* frameworkChoice (juce::SynthesiserSound* sound, int channel, int note) const
        {
            // Calling the base class by name means JUCE's own rule answers, whatever override
            // exists.
            return juce::Synthesiser::findVoiceToSteal (sound, channel, note);
        }
    };

    // One step of the MIDI history that is played before the question: a note, or a pedal change.
    struct Event
    {
        enum Type { on, off, sustainDown, sustainUp, sostenutoDown } type;
        int channel = 1, note = 0;
    };

    Event on (int note, int channel = 1)    { return { Event::on, channel, note }; }
    Event off (int note, int channel = 1)   { return { Event::off, channel, note }; }
    // Pedal events use the default channel 1, and their note is unused.
    const Event sustainDown { Event::sustainDown };
    const Event sustainUp { Event::sustainUp };
    const Event sostenutoDown { Event::sostenutoDown };

    // Note-ons on channel 1 in the order given, which sets the voices' ages.
    std::vector<Event> holdAll (std::initializer_list<int> notes)
    {
        std::vector<Event> events;

        for (auto note : notes)
            events.push_back (on (note));

        return events;
    }

    std::vector<Event> operator+ (std::vector<Event> a, const std::vector<Event>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // The i-th note lands on voice i, the first free one. Notes alternate inward from both ends:
    // 40 on voice 0 is the lowest, 55 on voice 1 the highest, and 41 on voice 2 is the oldest of
    // the rest.
    const std::vector<Event> sixteenHeld = holdAll ({ 40, 55, 41, 54, 42, 53, 43, 52, 44, 51, 45, 50, 46, 49, 47, 48 });

    struct StealingCase
    {
        const char* name;
        int numVoices;
        int numLowOnlyVoices; // the first voices, which cannot play notes from 64 up
        // Played in order before the new note, and they must leave every voice busy.
        std::vector<Event> events;
        int newNote;
        int newChannel;
        int expectedVoice;   // the index of the voice that must be stolen
    };

    // For example, OldestUnprotectedWhenAllAreHeld expects voice 2: the lowest note 40 and the
    // highest 55 on voices 0 and 1 are kept, so the oldest remaining note, 41, is taken. In
    // VoicesThatCannotPlayTheSoundAreLeft, note 70 needs the high sound, so low-only voice 0 is
    // passed over for voice 1, while a low note 30 takes voice 0.
    const StealingCase stealingCases[] =
    {
        { "SamePitchFirstEvenIfItIsTheLowest",     16, 0, sixteenHeld, 40, 1, 0 },
        { "SamePitchOnAnotherChannel",             16, 0, sixteenHeld, 52, 9, 7 },
        { "OldestOfTwoOnTheSamePitch",             4,  0, { on (45, 2), on (30), on (45, 3), on (60) }, 45, 1, 0 },
        { "OldestReleased",                        16, 0, sixteenHeld + std::vector<Event> { off (50), off (42) }, 70, 1, 4 },
        { "ReleasedLowestIsNotProtected",          16, 0, sixteenHeld + std::vector<Event> { off (53), off (40) }, 70, 1, 0 },
        { "ReleasedBeforeOlderHeld",               16, 0, sixteenHeld + std::vector<Event> { off (48) }, 70, 1, 15 },
        { "SustainedWithoutAFingerBeforeHeld",     16, 0, sixteenHeld + std::vector<Event> { sustainDown, off (51), off (43) }, 70, 1, 6 },
        { "SostenutoHoldsLikeAFinger",             16, 0, std::vector<Event> { on (40), on (60), on (50), sostenutoDown, off (50) }
                                                              + holdAll ({ 41, 42, 43, 44, 45, 46, 47, 48, 49, 51, 52, 53, 54 }), 70, 1, 2 },
        { "PedalLiftedReleasesSustained",          16, 0, sixteenHeld + std::vector<Event> { sustainDown, off (51), sustainUp,
                                                                                              sustainDown, off (43) }, 70, 1, 9 },
        { "OldestUnprotectedWhenAllAreHeld",       16, 0, sixteenHeld, 70, 1, 2 },
        { "TopBeforeLowestWhenOnlyTheyAreLeft",    2,  0, { on (50), on (40) }, 70, 1, 0 },
        { "LowestWhenItIsTheOnlyVoice",            1,  0, { on (50) }, 70, 1, 0 },
        { "VoicesThatCannotPlayTheSoundAreLeft",   3,  1, { on (40), on (41), on (42), off (40), off (41) }, 70, 1, 1 },
        { "SameVoicesForALowNote",                 3,  1, { on (40), on (41), on (42), off (40), off (41) }, 30, 1, 0 },
    };

    // Makes gtest print a failing case by its name.
    void PrintTo (const StealingCase& c, std::ostream* os)   { *os << c.name; }

    class VoiceStealing : public testing::TestWithParam<StealingCase> {};
}

TEST_P (VoiceStealing, StealsTheVoiceTheFrameworkSteals)
{
    const auto& c = GetParam();

    StealingSynthesiser synth;
    synth.setCurrentPlaybackSampleRate (48000.0);
    // With stealing off, a note-on that finds no free voice is dropped, so the history only fills
    // voices and never rearranges them.
    synth.setNoteStealingEnabled (false);

    juce::SynthesiserSound::Ptr lowSound (new SplitSound (false));
    juce::SynthesiserSound::Ptr highSound (new SplitSound (true));
    synth.addSound (lowSound);
    synth.addSound (highSound);

    // The first numLowOnlyVoices voices can play only the low sound.
    for (int i = 0; i < c.numVoices; ++i)
        synth.addVoice (new HeldVoice (i >= c.numLowOnlyVoices));

    for (const auto& e : c.events)
    {
        switch (e.type)
        {
            case Event::on:            synth.noteOn (e.channel, e.note, 1.0f); break;
            // A HeldVoice ignores a note-off with tail-off, so the note counts as released while
            // its voice stays busy.
            case Event::off:           synth.noteOff (e.channel, e.note, 0.0f, true); break;
            case Event::sustainDown:   synth.handleSustainPedal (e.channel, true); break;
            case Event::sustainUp:     synth.handleSustainPedal (e.channel, false); break;
            case Event::sostenutoDown: synth.handleSostenutoPedal (e.channel, true); break;
        }
    }

    // A free voice would be used before any voice is stolen, so a case must leave none free.
    for (int i = 0; i < synth.getNumVoices(); ++i)
        ASSERT_TRUE (synth.getVoice (i)->isVoiceActive()) << "voice " << i << " is free: the case asks for no stealing";

    // A note from 64 up needs the high sound, which low-only voices cannot play, so they are not
    // candidates.
    auto* sound = (c.newNote >= 64 ? highSound : lowSound).get();
    auto* expected = synth.getVoice (c.expectedVoice);

    // Checking the framework's answer as well tells a wrong case apart from a wrong choice by
    // ours.
    EXPECT_EQ (synth.frameworkChoice (sound, c.newChannel, c.newNote), expected) << "the case's expected voice is wrong";
    EXPECT_EQ (synth.ourChoice (sound, c.newChannel, c.newNote), expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, VoiceStealing, testing::ValuesIn (stealingCases),
                          [] (const auto& test) { return std::string (test.param.name); });

TEST (VoiceStealing, ProcessorSoundsAsTheFrameworksSynthesiserWouldWithManyOverlappingNotes)
{
    QuorzelAudioProcessor processor;

    // The framework's synthesiser with the processor's voices and sounds.
    juce::Synthesiser reference;

    // The same number of plain SamplerVoices as the processor has, with the very same sound
    // objects, so only the synthesiser class differs.
    for (int i = 0; i < processor.synth.getNumVoices(); ++i)
        reference.addVoice (new juce::SamplerVoice());

    for (int i = 0; i < processor.synth.getNumSounds(); ++i)
        reference.addSound (processor.synth.getSound (i));

    // Both run at one rate, since a SamplerVoice's pitch ratio depends on it.
    processor.synth.setCurrentPlaybackSampleRate (44100.0);
    reference.setCurrentPlaybackSampleRate (44100.0);

    juce::AudioBuffer<float> ours (2, 256), theirs (2, 256);
    // A fixed seed, so a failure repeats with the same notes.
    juce::Random random (15);

    for (int block = 0; block < 400; ++block)
    {
        juce::MidiBuffer midi;

        // Chords and runs over the ten keys, on a few channels, with the sustain pedal now and then.
        for (int i = 0; i < random.nextInt (12); ++i)
        {
            const auto channel = 1 + random.nextInt (3);
            // Keys 48 to 57 are the ten sounds, so every event starts or stops one of them.
            const auto key = 48 + random.nextInt (10);
            const auto position = random.nextInt (256);

            // About one event in three is a note-off. Of the rest, one in twenty changes
            // controller 64, the sustain pedal, and the others are note-ons with velocity 1 to
            // 127.
            if (random.nextInt (3) == 0)
                midi.addEvent (juce::MidiMessage::noteOff (channel, key), position);
            else if (random.nextInt (20) == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0), position);
            else
                midi.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + random.nextInt (127))), position);
        }

        // Cleared every block because rendering adds the voices into the buffer.
        ours.clear();
        theirs.clear();
        processor.synth.renderNextBlock (ours, midi, 0, 256);
        // Both synthesisers receive the same events.
        reference.renderNextBlock (theirs, midi, 0, 256);

        // Exact equality: stealing a different voice changes which notes are cut, and the
        // difference shows up here.
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 256; ++s)
                ASSERT_EQ (ours.getSample (ch, s), theirs.getSample (ch, s)) << "block " << block << ", channel " << ch << ", sample " << s;
    }
}
