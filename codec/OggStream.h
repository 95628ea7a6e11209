#pragma once

// One logical Ogg stream, paged by libogg: packets in, pages (with their
// sequence numbers and checksums) out.

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::codec {

// The largest packet one page can hold whole: 255 lacing values of 255
// bytes, the last of them below 255.
inline constexpr std::size_t kMaxOnePagePacket = 255 * 255 - 1;

class OggStream {
public:
    // Throws RecordingError when libogg cannot start the stream.
    explicit OggStream(std::uint32_t serial);
    ~OggStream();
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;

    // The first packet of the stream begins it; `last` ends it.
    void add(const std::uint8_t* packet, std::size_t size, std::int64_t granule, bool last = false);
    // Appends the pages that are full (libogg's choice of about 4 KiB).
    void takePages(std::vector<std::uint8_t>& out);
    // Appends every packet added so far on pages of their own: headers
    // end their pages, and so does the stream. A packet up to
    // kMaxOnePagePacket bytes goes on one page.
    void flush(std::vector<std::uint8_t>& out);

private:
    struct State;  // libogg's
    std::unique_ptr<State> state_;
    std::int64_t packets_ = 0;
};

}
