#pragma once

#include <cstddef>
#include <vector>

/** A FLAC file decoded by libFLAC itself, independently of JUCE's reader. */
struct FlacReference
{
    unsigned sampleRate = 0;
    unsigned bitsPerSample = 0;
    std::vector<std::vector<float>> channels;

    size_t getNumFrames() const     { return channels.empty() ? 0 : channels.front().size(); }

    static FlacReference decode (const void* data, size_t size);
};
