#include "nonallocatingsynthesiser.h"

#include <algorithm>

void NonAllocatingSynthesiser::setCurrentPlaybackSampleRate (double sampleRate)
{
    Synthesiser::setCurrentPlaybackSampleRate (sampleRate);

    const juce::ScopedLock sl (lock);
    stealableVoices.ensureStorageAllocated (voices.size());
}

juce::SynthesiserVoice* NonAllocatingSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay,
                                                                    int /*midiChannel*/, int midiNoteNumber) const
{
    jassert (! voices.isEmpty());

    // The synthesiser's own lock, which noteOn already holds: a second caller waits for the list.
    const juce::ScopedLock sl (lock);

    // The lowest and the top note that are still held (by a key or a pedal).
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    stealableVoices.clearQuick();

    const auto startedBefore = [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b)
    {
        return a->wasStartedBefore (*b);
    };

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (soundToPlay))
            continue;

        jassert (voice->isVoiceActive()); // else it would have been free

        // After the voices of the same age or older: the order the framework's sort of up to
        // sixteen voices (an insertion sort) gives.
        const auto position = std::upper_bound (stealableVoices.begin(), stealableVoices.end(), voice, startedBefore);
        stealableVoices.insert ((int) (position - stealableVoices.begin()), voice);

        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();

            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;

            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    // With a single held note, that note counts as the lowest.
    if (top == low)
        top = nullptr;

    for (auto* voice : stealableVoices)
        if (voice->getCurrentlyPlayingNote() == midiNoteNumber)
            return voice;

    for (auto* voice : stealableVoices)
        if (voice != low && voice != top && voice->isPlayingButReleased())
            return voice;

    for (auto* voice : stealableVoices)
        if (voice != low && voice != top && ! voice->isKeyDown())
            return voice;

    for (auto* voice : stealableVoices)
        if (voice != low && voice != top)
            return voice;

    jassert (low != nullptr);

    return top != nullptr ? top : low;
}
