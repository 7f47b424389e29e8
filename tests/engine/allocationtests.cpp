// Counts heap allocations made on the calling thread while a scope is active.
#include <dsp/quorzelpluginprocessor.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool countingAllocations = false;
    thread_local long allocationCount = 0;

    struct ScopedAllocationCounter
    {
        ScopedAllocationCounter()   { allocationCount = 0; countingAllocations = true; }
        ~ScopedAllocationCounter()  { countingAllocations = false; }
        long get() const            { return allocationCount; }
    };

    void* allocate (std::size_t size)
    {
        if (countingAllocations)
            ++allocationCount;

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                               { return allocate (size); }
void* operator new[] (std::size_t size)                             { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept                             { std::free (p); }
void operator delete[] (void* p) noexcept                           { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept              { std::free (p); }

TEST (AudioThread, ProcessBlockWithSixteenSoundingVoicesAllocatesNothing)
{
    QuorzelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // Sixteen distinct notes: each of the ten keys on channel 1, six of them again on channel 2.
    for (int key = 48; key <= 57; ++key)
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), key - 48);

    for (int key = 48; key <= 53; ++key)
        midi.addEvent (juce::MidiMessage::noteOn (2, key, (juce::uint8) 100), 20 + key);

    long allocations = 0;

    {
        ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.get();
    }

    int active = 0;

    for (int v = 0; v < processor.synth.getNumVoices(); ++v)
        active += processor.synth.getVoice (v)->isVoiceActive() ? 1 : 0;

    EXPECT_EQ (active, 16);

    // Later blocks, with host events and a note queued from another thread, allocate nothing either.
    for (int block = 0; block < 40; ++block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block), 3);

        if (block == 10)
            processor.keyboardState.noteOn (3, 49, 0.5f);

        ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.get();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (buffer.getMagnitude (0, 0, buffer.getNumSamples()), 0.0f);
}
