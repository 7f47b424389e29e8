/*
 * Decodes a whole FLAC stream held in memory into float samples per channel with libFLAC's stream
 * decoder. decode hands a MemorySource to the decoder as client data: the read callback feeds
 * bytes from the buffer, the metadata callback takes sample rate and bit depth from STREAMINFO,
 * the write callback appends each decoded frame, and the error callback marks the source failed. A
 * failure to initialise, to process, or any reported error throws std::runtime_error.
 */
#include "flacreference.h"

#include <FLAC/stream_decoder.h>
#include <cstring>
#include <stdexcept>

namespace
{
    struct MemorySource
    {
        const unsigned char* data;
        size_t size;
        size_t position = 0;
        FlacReference* result;
        bool failed = false;
    };

    FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context)
    {
        auto& source = *static_cast<MemorySource*> (context);
        const auto available = source.size - source.position;

        if (available == 0)
        {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        *bytes = std::min (*bytes, available);
        // *bytes arrives as the buffer's capacity and is cut to what remains, so position never
        // passes size.
        std::memcpy (buffer, source.data + source.position, *bytes);
        source.position += *bytes;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* context)
    {
        auto& result = *static_cast<MemorySource*> (context)->result;
        // Maps signed samples into [-1, 1): for 16 bits the divisor is 1 << 15 = 32768, so 32767
        // becomes about 0.99997 and -32768 becomes -1.
        const auto scale = 1.0f / (float) (1u << (frame->header.bits_per_sample - 1));

        // resize keeps samples already stored, so each frame is appended after the earlier ones.
        result.channels.resize (frame->header.channels);

        for (unsigned channel = 0; channel < frame->header.channels; ++channel)
            for (unsigned i = 0; i < frame->header.blocksize; ++i)
                result.channels[channel].push_back ((float) buffer[channel][i] * scale);

        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& result = *static_cast<MemorySource*> (context)->result;
        result.sampleRate = metadata->data.stream_info.sample_rate;
        result.bitsPerSample = metadata->data.stream_info.bits_per_sample;
    }

    void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
    {
        // The decoder may carry on after reporting an error, so decode checks this flag once
        // processing ends.
        static_cast<MemorySource*> (context)->failed = true;
    }
}

FlacReference FlacReference::decode (const void* data, size_t size)
{
    FlacReference result;
    MemorySource source { static_cast<const unsigned char*> (data), size, 0, &result };

    auto* decoder = FLAC__stream_decoder_new();

    if (FLAC__stream_decoder_init_stream (decoder, readCallback, nullptr, nullptr, nullptr, nullptr,
                                          writeCallback, metadataCallback, errorCallback, &source)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_stream (decoder)
        || source.failed)
    {
        FLAC__stream_decoder_delete (decoder);
        throw std::runtime_error ("cannot decode FLAC");
    }

    // The decoder is finished before it is deleted, on the success path only.
    FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);
    return result;
}
