/*
 * Turns float samples into PCM bytes and builds what surrounds them in a WAV file once their byte
 * count is known: the head with the tags, and the tail.
 */
#include "codec/WaveFileEncoder.h"

#include "codec/WaveTags.h"

namespace velmora::codec {

WaveFileEncoder::WaveFileEncoder(const WaveFormat& format) : format_(format), pcm_(format)
{ }

void WaveFileEncoder::encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out)
{
    pcm_.encode(interleaved, frames, out);
}

std::vector<std::uint8_t> WaveFileEncoder::fileHead(const TagContents& tags, std::uint64_t streamBytes) const
{
    // The 128 used below is ample: RIFF, fmt and data headers take 68 bytes at 24 bits, the pad
    // one more.
    const std::vector<std::uint8_t> chunks = renderWaveTagChunks(tags);
    // The RIFF size counts the header, the tags, the data and its pad byte.
    if (streamBytes + chunks.size() + 128 > 0xFFFFFFFFull)
        throw RecordingError("the recording is too long for a WAV file");
    // The check above keeps streamBytes under 2^32, so the cast loses nothing.
    return makeWaveHeader(format_, static_cast<std::uint32_t>(streamBytes), chunks);
}

std::vector<std::uint8_t> WaveFileEncoder::fileTail(std::uint64_t streamBytes) const
{
    if (streamBytes & 1)
        return {0};
    return {};
}

}
