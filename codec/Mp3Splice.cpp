/*
 * Finds a frame where one MP3 stream can hand over to another and builds the joined bytes.
 * mp3FrameLayouts() walks each stream header by header, and readFrame() takes from the side
 * information where each frame's data begins, how long it is and whether it switches windows.
 * DataAreas then numbers the data bytes without the headers between them, which lets spliceMp3()
 * test whether the reservoir has room at a seam and rewrite the bytes just before it.
 */
#include "codec/Mp3Splice.h"

#include "codec/MpegAudio.h"

#include <algorithm>

namespace velmora::codec {

namespace {

// Reads big-endian bit fields, highest bit first: read(9) on the bytes 0x12 0x80 gives 37. Past
// the end it yields zero bits instead of touching memory.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t bytes) : data_(data), bits_(bytes * 8) { }
    unsigned read(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++pos_) {
            const unsigned bit = pos_ < bits_ ? (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u : 0u;
            value = (value << 1) | bit;
        }
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t pos_ = 0;
};

std::optional<Mp3FrameLayout> readFrame(std::span<const std::uint8_t> stream, std::size_t offset)
{
    if (offset + 4 > stream.size())
        return std::nullopt;
    const std::uint8_t* h = stream.data() + offset;
    const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (h[1] >> 1) & 3;
    const bool noCrc = h[1] & 1;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Layer bits of 1 mean Layer III, and version bits of 1 are reserved. A frame with a CRC is
    // refused because two more bytes would stand between its header and the side information read
    // below.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || layer != 1 || !noCrc)
        return std::nullopt;
    const bool mpeg1 = version == 3;
    const auto mpegVersion = mpeg1 ? mpeg::Version::Mpeg1 : version == 2 ? mpeg::Version::Mpeg2 : mpeg::Version::Mpeg25;
    const int rate = mpeg::sampleRateForIndex(mpegVersion, rateIndex);
    const int kbps = mpeg::bitrateForIndex(mpegVersion, bitrateIndex);
    const int channels = ((h[3] >> 6) & 3) == 3 ? 1 : 2;
    const bool padded = (h[2] >> 1) & 1;
    // Catches the reserved rate index and the bitrate indices 0 (free format) and 15, which give
    // no frame size; it also keeps frameSize() from dividing by zero.
    if (rate == 0 || kbps == 0)
        return std::nullopt;

    Mp3FrameLayout frame;
    frame.offset = offset;
    frame.size = static_cast<std::size_t>(mpeg::frameSize(mpegVersion, kbps, rate) + (padded ? 1 : 0));
    frame.sideInfoBytes = static_cast<std::size_t>(mpeg::sideInfoSize(mpegVersion, channels));
    if (offset + frame.size > stream.size() || frame.size < 4 + frame.sideInfoBytes)
        return std::nullopt;

    // The fields must be read in exactly this order and width, even those thrown away, since each
    // read moves the position. MPEG-1 stereo adds up to 9 + 3 + 8 + 4 * 59 = 256 bits, the 32
    // bytes of its side information.
    BitReader side(h + 4, frame.sideInfoBytes);
    frame.mainDataBegin = static_cast<int>(side.read(mpeg1 ? 9 : 8));
    side.read(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));  // private bits
    if (mpeg1)
        side.read(4 * channels);  // scfsi
    std::size_t bits = 0;
    for (int granule = 0; granule < (mpeg1 ? 2 : 1); ++granule) {
        for (int c = 0; c < channels; ++c) {
            bits += side.read(12);               // part2_3_length
            side.read(9 + 8 + (mpeg1 ? 4 : 9));  // big_values, global_gain, scalefac_compress
            // Both branches skip 22 bits, so the fields after them line up either way. The flag is
            // also set for the start and stop windows around short blocks, so those count as not
            // long too.
            if (side.read(1)) {                  // window_switching_flag
                frame.longBlocksOnly = false;
                side.read(2 + 1 + 2 * 5 + 3 * 3);
            } else {
                side.read(3 * 5 + 4 + 3);
            }
            side.read(mpeg1 ? 3 : 2);
        }
    }
    // The granules' data follow each other without byte alignment, so the bits are summed first
    // and rounded up once: 3001 bits take 376 bytes.
    frame.mainDataBytes = (bits + 7) / 8;
    return frame;
}

// A stream's data areas seen as one run of bytes, as the reservoir sees it.
class DataAreas {
public:
    // Keeps a reference, so the layouts must outlive this object. The extra last entry of starts_
    // is the length of the whole run.
    explicit DataAreas(const std::vector<Mp3FrameLayout>& frames) : frames_(frames)
    {
        starts_.reserve(frames.size() + 1);
        std::size_t start = 0;
        for (const auto& f : frames) {
            starts_.push_back(start);
            start += f.size - 4 - f.sideInfoBytes;
        }
        starts_.push_back(start);
    }
    // Where frame `index`'s data area starts in the run.
    std::size_t start(std::size_t index) const { return starts_[index]; }
    // Where in the stream byte `position` of the run is.
    std::size_t streamOffset(std::size_t position) const
    {
        // Finds the last frame starting at or before `position`, which also passes over frames
        // with an empty data area. With starts 0, 382 and 764, position 400 is byte 18 of frame 1.
        // `position` must lie inside the run.
        const auto next = std::upper_bound(starts_.begin(), starts_.end(), position);
        const auto index = static_cast<std::size_t>(next - starts_.begin()) - 1;
        const auto& f = frames_[index];
        return f.offset + 4 + f.sideInfoBytes + (position - starts_[index]);
    }
    // Where frame `index`'s own data ends in the run.
    std::size_t dataEnd(std::size_t index) const
    {
        // A frame's data starts mainDataBegin bytes before its own data area: with start 764, 100
        // bytes back and 300 bytes of data, it ends at 964.
        return starts_[index] - static_cast<std::size_t>(frames_[index].mainDataBegin) + frames_[index].mainDataBytes;
    }

private:
    const std::vector<Mp3FrameLayout>& frames_;
    std::vector<std::size_t> starts_;
};

}

std::optional<std::vector<Mp3FrameLayout>> mp3FrameLayouts(std::span<const std::uint8_t> stream)
{
    std::vector<Mp3FrameLayout> frames;
    // Frames must follow each other without gaps, so a tag or stray bytes make the whole stream
    // unreadable. An empty stream gives an empty list. readFrame() never returns a size below 4,
    // so the loop always advances.
    for (std::size_t offset = 0; offset < stream.size();) {
        const auto frame = readFrame(stream, offset);
        if (!frame)
            return std::nullopt;
        frames.push_back(*frame);
        offset += frame->size;
    }
    return frames;
}

std::optional<Mp3Splice> spliceMp3(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                   std::int64_t offset, std::int64_t firstSeam, std::int64_t lastSeam)
{
    const auto framesA = mp3FrameLayouts(a);
    const auto framesB = mp3FrameLayouts(b);
    if (!framesA || !framesB)
        return std::nullopt;
    const DataAreas areasA(*framesA);
    const DataAreas areasB(*framesB);
    const auto countA = static_cast<std::int64_t>(framesA->size());
    const auto countB = static_cast<std::int64_t>(framesB->size());
    // Keeps frames n - 1 and n of A and m - 1 and m of B in existence for the checks below. With
    // 100 frames in A, 80 in B and offset 60, seams 61 to 99 remain.
    firstSeam = std::max({firstSeam, offset + 1, std::int64_t{1}});
    lastSeam = std::min({lastSeam, countA - 1, offset + countB - 1});
    for (std::int64_t seam = firstSeam; seam <= lastSeam; ++seam) {
        const auto n = static_cast<std::size_t>(seam);
        const auto m = static_cast<std::size_t>(seam - offset);
        const Mp3FrameLayout& first = (*framesB)[m];
        // Long blocks either side in both: the overlap of A's last frame
        // and B's first then cancels as within either stream.
        if (!(*framesA)[n - 1].longBlocksOnly || !(*framesA)[n].longBlocksOnly || !(*framesB)[m - 1].longBlocksOnly
            || !first.longBlocksOnly)
            continue;
        // B's first frame starts its data this far back; A's data up to
        // its frame before the seam must end before that.
        const std::size_t borrowed = static_cast<std::size_t>(first.mainDataBegin);
        // The first test keeps the unsigned subtraction in the second from wrapping. With start(n)
        // 5000 and 200 bytes borrowed, A's data must end at 4800 or earlier.
        if (borrowed > areasA.start(n) || areasA.dataEnd(n - 1) > areasA.start(n) - borrowed)
            continue;
        Mp3Splice splice;
        splice.seam = seam;
        // This equals offset + countB wherever the seam falls: with offset 60, 80 frames in B and
        // seam 70, it is 70 + 70 = 140.
        splice.frames = seam + (countB - static_cast<std::int64_t>(m));
        splice.stream.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>((*framesA)[n].offset));
        // What A kept after its last frame's data (its next frames' data)
        // becomes padding, and B's borrowed bytes end the run before the seam.
        for (std::size_t p = areasA.dataEnd(n - 1); p < areasA.start(n) - borrowed; ++p)
            splice.stream[areasA.streamOffset(p)] = 0;
        // Copied byte by byte through both runs, because the borrowed bytes may lie across several
        // frames, whose headers and side information stand in different places in A and B.
        for (std::size_t i = 0; i < borrowed; ++i)
            splice.stream[areasA.streamOffset(areasA.start(n) - borrowed + i)] =
                b[areasB.streamOffset(areasB.start(m) - borrowed + i)];
        // B's frames go in unchanged: mainDataBegin counts back over data bytes only, and the
        // bytes it reaches now end right before the seam.
        splice.stream.insert(splice.stream.end(), b.begin() + static_cast<std::ptrdiff_t>(first.offset), b.end());
        return splice;
    }
    return std::nullopt;
}

}
