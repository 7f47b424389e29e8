#pragma once

#include <string>
#include <vector>

/** The output channels a raw host hands to a plug-in for one block, longer than the block,
    with a guard value past its end; and what the test expects to find in them afterwards.
*/
class HostBlock
{
public:
    enum class Expected
    {
        sounds,     // silent up to the note, then the sound
        silent,     // every sample of the block is 0
        finite      // an odd rate, but a rate: whatever plays, nothing breaks
    };

    /** Two channels for a block of numSamples (none when it is 0 or less). */
    explicit HostBlock (int numSamples);

    float** getChannels() noexcept    { return channelPointers; }

    /** Checks every channel: nothing written past the block, and the block as expected. */
    void expect (Expected expected, int noteSample) const;

private:
    static constexpr float guardValue = 1234.5f;
    static constexpr int guardLength = 64;

    int length;
    std::vector<std::vector<float>> channels;
    float* channelPointers[2];
};
