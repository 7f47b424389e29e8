// With the window open, the host's notes still cost the audio thread no allocation: the editor
// hears them there and hands them on to the message thread.
#include "openeditor.h"

#include <allocationcounter.h>
#include <bridgetestsupport.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace editortests
{
namespace
{
    constexpr int blockSize = 512;
    constexpr int numBlocks = 600;
}

TEST (EditorAudioThread, HostNotesWithTheEditorOpenAllocateNothing)
{
    OpenEditor window;
    window.processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> done { false };
    long allocations = 0;
    std::string firstAllocations;

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (2048);

        for (int block = 0; block < numBlocks; ++block)
        {
            midi.clear();

            // Game keys and sound keys, on and off, as a host plays them into the plug-in.
            const auto key = std::array<int, 6> { 60, 62, 67, 72, 74, 48 }[(size_t) (block % 6)];
            midi.addEvent (juce::MidiMessage::noteOn (1 + block % 16, key, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1 + block % 16, key), 256);

            {
                testsupport::ScopedAllocationCounter counter;
                window.processor.processBlock (buffer, midi);

                if (counter.getCount() > 0 && allocations == 0)
                    firstAllocations = counter.describeAllocations();

                allocations += counter.getCount();
            }

            // A little faster than real time: the message thread keeps handing the notes on.
            std::this_thread::sleep_for (1ms);
        }

        done = true;
    });

    bridgetests::pumpMessagesUntil ([&] { return done.load(); }, 60s);
    audioThread.join();
    bridgetests::pumpMessagesFor (200ms);

    EXPECT_EQ (allocations, 0) << "the first allocating block allocated here:\n" << firstAllocations;
}
} // namespace editortests
