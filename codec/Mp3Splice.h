#pragma once

// Joins two Layer III streams that two encoders made of overlapping parts
// of one signal into the stream of the whole, at a frame both encoded. The
// encoders must have had the same settings and B must have started on a
// frame boundary of A: then B's frame j and A's frame j + offset hold the
// same stretch of the signal. The joined stream is A's frames before the
// seam and B's from it; the bit reservoir at the seam is mended (B's first
// kept frame may begin its data inside A's last frames, where A's own next
// frame began), so every frame decodes as its encoder made it. Pure.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::codec {

// One frame of a stream without CRC, as the splice sees it.
struct Mp3FrameLayout {
    std::size_t offset = 0;  // of its header in the stream
    std::size_t size = 0;    // header, side information and data area
    std::size_t sideInfoBytes = 0;
    int mainDataBegin = 0;          // bytes back from its data area where its data starts
    std::size_t mainDataBytes = 0;  // its Huffman data and scale factors
    bool longBlocksOnly = true;     // no window switching in any granule
};

// The frames of `stream`, from its first byte; nothing when it holds a
// frame this cannot read (not Layer III, a CRC, a cut frame).
std::optional<std::vector<Mp3FrameLayout>> mp3FrameLayouts(std::span<const std::uint8_t> stream);

// `a` and `b` as above, B's frame 0 being A's frame `offset`. The seam is
// the first frame in [firstSeam, lastSeam] (A's numbering) where both
// streams use long blocks on either side of it and B's frame fits in A's
// reservoir. Nothing when no frame there does, or a stream is unreadable.
struct Mp3Splice {
    std::vector<std::uint8_t> stream;
    std::int64_t frames = 0;
    std::int64_t seam = 0;  // A's numbering
};
std::optional<Mp3Splice> spliceMp3(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                   std::int64_t offset, std::int64_t firstSeam, std::int64_t lastSeam);

}
