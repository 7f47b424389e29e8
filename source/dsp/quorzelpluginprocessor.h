#pragma once

#include "nonallocatingsynthesiser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The instrument a host instantiates: ten embedded game sounds on keys 48 to 57, played by a
    sixteen-voice sampler, with no parameters, one nameless program and no saved state.
*/
class QuorzelAudioProcessor : public juce::AudioProcessor
{
public:
    QuorzelAudioProcessor();
    ~QuorzelAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Notes from the editor side are queued here and merged into the next audio block. */
    juce::MidiKeyboardState keyboardState;
    NonAllocatingSynthesiser synth;

private:
    void makeRoomForKeyboardNotes (juce::MidiBuffer& midiMessages);

    // Storage for a block's MIDI, the host's events and the keyboard's notes, reserved in
    // prepareToPlay and handed to the host's buffer in the next block (makeRoomForKeyboardNotes).
    juce::MidiBuffer spareMidiRoom;
    bool hasSpareMidiRoom = false;
    const juce::uint8* midiRoomGivenToHost = nullptr;

    bool holdsWholeBlock (const juce::AudioBuffer<float>& buffer) const noexcept;
    void renderInPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, int pieceLength);

    // Blocks are silent until prepareToPlay brings a finite, positive sample rate.
    std::atomic<bool> sampleRateIsUsable { false };

    // The largest block the host announced; 0 when it announced none.
    std::atomic<int> preparedBlockSize { 0 };

    // The events of one piece of a block longer than the announced maximum.
    juce::MidiBuffer pieceMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorzelAudioProcessor)
};
