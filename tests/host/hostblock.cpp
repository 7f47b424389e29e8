/*
 * Fills each of the two channels past the block with guard samples, so that expect can detect
 * writes beyond the block. It then checks every sample for finiteness, requires silence before the
 * note when sound is expected, and compares each channel's peak with the expectation.
 */
#include "hostblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// A negative size gives an empty block; the pointers stay valid because the vectors are never
// resized.
HostBlock::HostBlock (int numSamples)
    : length (std::max (0, numSamples)),
      channels (2, std::vector<float> ((size_t) (length + guardLength), guardValue)),
      channelPointers { channels[0].data(), channels[1].data() }
{
}

void HostBlock::expect (Expected expected, int noteSample) const
{
    for (size_t channel = 0; channel < channels.size(); ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        const auto& samples = channels[channel];

        // A failed ASSERT returns from expect, so the channels after it go unchecked.
        for (int i = length; i < length + guardLength; ++i)
            ASSERT_EQ (samples[(size_t) i], guardValue) << "written past the block, at sample " << i;

        float peak = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            ASSERT_TRUE (std::isfinite (samples[(size_t) i])) << "sample " << i;

            // With noteSample 100, samples 0 to 99 must be exactly 0; noteSample is used only for
            // sounds.
            if (expected == Expected::sounds && i < noteSample)
                ASSERT_EQ (samples[(size_t) i], 0.0f) << "before the note, sample " << i;

            peak = std::max (peak, std::abs (samples[(size_t) i]));
        }

        if (expected == Expected::sounds)
            EXPECT_GT (peak, 0.01f);
        else if (expected == Expected::silent)
            EXPECT_EQ (peak, 0.0f);
        else
            EXPECT_LE (peak, 1.0f);
    }
}
