#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A juce::Synthesiser whose voice stealing allocates nothing on the audio thread.

    JUCE 7.0.5's own findVoiceToSteal empties its list of candidate voices with Array::clear,
    which frees the storage that addVoice reserved, and then grows it again: a malloc and a
    realloc for every stolen voice. This class steals by exactly the framework's rules, over
    storage that setCurrentPlaybackSampleRate sizes for all voices added by then.
*/
class NonAllocatingSynthesiser : public juce::Synthesiser
{
public:
    NonAllocatingSynthesiser() = default;

    /** Sets the rate as the framework does, and sizes the list of candidate voices. */
    void setCurrentPlaybackSampleRate (double sampleRate) override;

protected:
    /** The framework's rules: a voice on the new note's pitch first, then the oldest released
        voice, the oldest one without a finger on its key, the oldest one of all; the lowest and
        the top held notes only when nothing else is left, the top before the lowest.
    */
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay,
                                              int midiChannel, int midiNoteNumber) const override;

private:
    // The voices that could play the sound, oldest first; cleared without freeing its storage.
    mutable juce::Array<juce::SynthesiserVoice*> stealableVoices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NonAllocatingSynthesiser)
};
