#include "codec/SplitMp3.h"

#include "base/SideThread.h"
#include "codec/AtomicFileWriter.h"
#include "codec/Crc16.h"
#include "codec/Mp3Encoder.h"
#include "codec/Mp3FileEncoder.h"
#include "codec/Mp3Splice.h"
#include "codec/MpegAudio.h"

#include <algorithm>

namespace velmora::codec {

namespace {

// The second half starts this many MPEG frames before the middle and the
// first ends as many after it, so each encoder has settled where the seam
// may fall: within kSeamFrames of the middle.
constexpr std::int64_t kOverlapFrames = 24;
constexpr std::int64_t kSeamFrames = 16;
// Shorter signals are encoded in one piece: the overlap would be a large
// share of the work.
constexpr std::int64_t kMinFrames = 400;
constexpr std::size_t kChunkFrames = 8192;

struct Half {
    std::vector<std::uint8_t> stream;
    int delay = 0;
    int padding = 0;
    Mp3EncoderSettings settings;
};

Half encodeRange(const WaveFormat& format, std::uint64_t first, std::uint64_t end, const FrameReader& read)
{
    Mp3Encoder encoder(format);
    Half half;
    std::vector<float> chunk(kChunkFrames * static_cast<std::size_t>(format.channels));
    for (std::uint64_t at = first; at < end;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkFrames, end - at));
        read(at, count, chunk.data());
        encoder.encode(chunk.data(), count, half.stream);
        at += count;
    }
    encoder.finish(half.stream);
    half.delay = encoder.encoderDelay();
    half.padding = encoder.encoderPadding();
    half.settings = encoder.settings();
    return half;
}

}

bool worthEncodingMp3InTwo(const WaveFormat& format, std::uint64_t frames)
{
    const auto version = mpeg::versionForRate(format.sampleRate);
    return version
        && static_cast<std::int64_t>(frames / static_cast<std::uint64_t>(mpeg::samplesPerFrame(*version)))
        >= kMinFrames;
}

std::optional<SplitMp3> encodeMp3InTwo(const WaveFormat& format, int sourceRate, std::uint64_t frames,
                                       const FrameReader& read)
{
    if (!worthEncodingMp3InTwo(format, frames))
        return std::nullopt;
    const auto perFrame = static_cast<std::uint64_t>(mpeg::samplesPerFrame(*mpeg::versionForRate(format.sampleRate)));
    const auto mpegFrames = static_cast<std::int64_t>(frames / perFrame);
    const std::int64_t middle = mpegFrames / 2;
    const std::int64_t offset = middle - kOverlapFrames;
    const std::uint64_t firstEnd = static_cast<std::uint64_t>(middle + kOverlapFrames) * perFrame;

    Half second;
    base::SideThread helper(
        [&] { second = encodeRange(format, static_cast<std::uint64_t>(offset) * perFrame, frames, read); });
    // A failure of the first half is the one told (the helper is waited for).
    const Half first = encodeRange(format, 0, firstEnd, read);
    helper.join();
    if (first.delay != second.delay)
        return std::nullopt;

    auto splice = spliceMp3(first.stream, second.stream, offset, middle - kSeamFrames, middle + kSeamFrames);
    if (!splice)
        return std::nullopt;
    SplitMp3 mp3;
    mp3.format = format;
    mp3.stream = std::move(splice->stream);
    Crc16 crc;
    crc.update(mp3.stream.data(), mp3.stream.size());
    // The second encoder ended the stream: its padding is the whole
    // stream's, as its frames after the seam are.
    mp3.summary = Mp3StreamSummary{splice->frames, mp3.stream.size(), first.delay,   second.padding,
                                   crc.value(),    sourceRate,        first.settings};
    return mp3;
}

void SplitMp3::save(const std::filesystem::path& target, const TagContents& tags) const
{
    writeFileAtomically(target, mp3FileHead(format, tags, summary), -1, 0, stream);
}

void SplitMp3::writeTo(int fd, const std::filesystem::path& target, const TagContents& tags) const
{
    writeFileContents(fd, target, mp3FileHead(format, tags, summary), -1, 0, stream);
}

}
