/*
 * Feeds packets to libogg and copies the pages it builds to the end of the caller's byte vector.
 * add() only queues a packet; its bytes come out with a later takePages(), which may leave a
 * part-filled page waiting, or with flush(), which empties the queue.
 */
#include "codec/OggStream.h"

#include "codec/CodecError.h"

#include <ogg/ogg.h>

namespace velmora::codec {

namespace {

void append(std::vector<std::uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// libogg ends a flushed page once it holds this much; a whole page's worth
// keeps a packet of up to kMaxOnePagePacket bytes on one page.
constexpr int kFlushFill = 255 * 255;

}

struct OggStream::State {
    explicit State(std::uint32_t serial)
    {
        if (ogg_stream_init(&stream, static_cast<int>(serial)) != 0)
            throw RecordingError("Cannot start an Ogg stream");
    }
    ~State() { ogg_stream_clear(&stream); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ogg_stream_state stream;
};

OggStream::OggStream(std::uint32_t serial) : state_(std::make_unique<State>(serial))
{ }

OggStream::~OggStream() = default;

void OggStream::add(const std::uint8_t* packet, std::size_t size, std::int64_t granule, bool last)
{
    ogg_packet op{};
    op.packet = const_cast<unsigned char*>(packet);
    op.bytes = static_cast<long>(size);
    // True only while packets_ is still 0, so this must come before the increment below; packet
    // numbers run from 0.
    op.b_o_s = packets_ == 0;
    op.e_o_s = last;
    op.granulepos = granule;
    op.packetno = packets_++;
    if (ogg_stream_packetin(&state_->stream, &op) != 0)
        throw RecordingError("The Ogg stream took no more packets");
}

void OggStream::takePages(std::vector<std::uint8_t>& out)
{
    ogg_page page;
    // The page points into libogg's own buffers, which later calls may reuse, so it is copied out
    // before the next is asked for.
    while (ogg_stream_pageout(&state_->stream, &page) != 0)
        append(out, page);
}

void OggStream::flush(std::vector<std::uint8_t>& out)
{
    ogg_page page;
    while (ogg_stream_flush_fill(&state_->stream, &page, kFlushFill) != 0)
        append(out, page);
}

}
