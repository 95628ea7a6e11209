#include "codec/VorbisFileEncoder.h"

#include "codec/XiphComment.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace velmora::codec {

namespace {

// One logical stream per file; a fixed serial number makes the same
// recording give the same bytes.
constexpr std::uint32_t kSerial = 0x566F7262;
constexpr char kCommentMagic[] = "\x03vorbis";
constexpr std::size_t kMagicBytes = 7;
// libvorbis takes the samples in pieces of at most this many frames.
constexpr std::size_t kChunkFrames = 4096;

// libvorbis's quality levels and the bit rates they come to with stereo at
// 44.1 kHz, from its documentation.
constexpr std::pair<int, float> kQualityForStereoKbps[] = {
    {48, -0.1f}, {64, 0.0f},  {80, 0.1f},  {96, 0.2f},  {112, 0.3f}, {128, 0.4f},
    {160, 0.5f}, {192, 0.6f}, {224, 0.7f}, {256, 0.8f}, {320, 0.9f}, {500, 1.0f},
};

// The quality that comes to about `kbps` for `channels` channels.
float qualityFor(int kbps, int channels)
{
    const int stereoKbps = channels == 1 ? 2 * kbps : kbps;
    const auto* next = std::find_if(std::begin(kQualityForStereoKbps), std::end(kQualityForStereoKbps),
                                    [&](const auto& entry) { return entry.first >= stereoKbps; });
    if (next == std::begin(kQualityForStereoKbps))
        return next->second;
    if (next == std::end(kQualityForStereoKbps))
        return std::prev(next)->second;
    const auto& low = *std::prev(next);
    return low.second
        + (next->second - low.second) * static_cast<float>(stereoKbps - low.first)
        / static_cast<float>(next->first - low.first);
}

std::vector<std::uint8_t> bytesOf(const ogg_packet& packet)
{
    return std::vector<std::uint8_t>(packet.packet, packet.packet + packet.bytes);
}

}

struct VorbisFileEncoder::Codec {
    Codec() { vorbis_info_init(&info); }
    ~Codec()
    {
        if (blockReady)
            vorbis_block_clear(&block);
        if (dspReady)
            vorbis_dsp_clear(&dsp);
        vorbis_info_clear(&info);
    }
    vorbis_info info;
    vorbis_dsp_state dsp;
    vorbis_block block;
    bool dspReady = false;
    bool blockReady = false;
};

VorbisFileEncoder::VorbisFileEncoder(const WaveFormat& format)
    : format_(format)
    , codec_(std::make_unique<Codec>())
    , stream_(kSerial)
{
    const std::string refused = "The Vorbis encoder does not accept " + describe(format);
    if (format.encoding != WaveFormat::Encoding::Vorbis || format.channels < 1 || format.channels > 2
        || format.bitrateKbps <= 0)
        throw RecordingError(refused);
    vorbis_info* info = &codec_->info;
    // Variable bit rate around the nominal one: the rate manager's hard
    // limits are off, as libvorbis advises for quality. Its bit rate tables
    // stop at 50 kHz and at each rate's usual bit rates; elsewhere the
    // quality that comes to about the bit rate at 44.1 kHz.
    const bool aimed =
        vorbis_encode_setup_managed(info, format.channels, format.sampleRate, -1, format.bitrateKbps * 1000L, -1) == 0
        && vorbis_encode_ctl(info, OV_ECTL_RATEMANAGE2_SET, nullptr) == 0;
    if (!aimed) {
        vorbis_info_clear(info);
        vorbis_info_init(info);
        if (vorbis_encode_setup_vbr(info, format.channels, format.sampleRate,
                                    qualityFor(format.bitrateKbps, format.channels))
            != 0)
            throw RecordingError(refused);
    }
    if (vorbis_encode_setup_init(info) != 0)
        throw RecordingError(refused);
    if (vorbis_analysis_init(&codec_->dsp, info) != 0)
        throw RecordingError(refused);
    codec_->dspReady = true;
    if (vorbis_block_init(&codec_->dsp, &codec_->block) != 0)
        throw RecordingError(refused);
    codec_->blockReady = true;

    vorbis_comment comment;
    vorbis_comment_init(&comment);
    ogg_packet identification, commentPacket, setup;
    const int headers = vorbis_analysis_headerout(&codec_->dsp, &comment, &identification, &commentPacket, &setup);
    vorbis_comment_clear(&comment);
    if (headers != 0)
        throw RecordingError(refused);
    identification_ = bytesOf(identification);
    setup_ = bytesOf(setup);
    // libvorbis names itself in its comment header: the length, then the name.
    const std::vector<std::uint8_t> written = bytesOf(commentPacket);
    if (written.size() >= kMagicBytes + 4) {
        const std::size_t length =
            written[7] | (written[8] << 8) | (written[9] << 16) | (std::size_t{written[10]} << 24);
        if (kMagicBytes + 4 + length <= written.size())
            vendor_.assign(written.begin() + kMagicBytes + 4,
                           written.begin() + static_cast<long>(kMagicBytes + 4 + length));
    }
    // The header pages are made again, with the tags, at save time; these
    // only number the audio pages after them.
    headerPages({}, stream_);
}

VorbisFileEncoder::~VorbisFileEncoder() = default;

std::vector<std::uint8_t> VorbisFileEncoder::headerPages(const TagContents& tags, OggStream& stream) const
{
    std::vector<std::uint8_t> pages;
    stream.add(identification_.data(), identification_.size(), 0);
    stream.flush(pages);
    std::vector<std::uint8_t> comment(kCommentMagic, kCommentMagic + kMagicBytes);
    const std::vector<std::uint8_t> body = renderXiphComment(tags, vendor_, true, kMaxOnePagePacket - kMagicBytes);
    comment.insert(comment.end(), body.begin(), body.end());
    stream.add(comment.data(), comment.size(), 0);
    stream.flush(pages);
    stream.add(setup_.data(), setup_.size(), 0);
    stream.flush(pages);
    return pages;
}

void VorbisFileEncoder::drain(std::vector<std::uint8_t>& out)
{
    vorbis_dsp_state* dsp = &codec_->dsp;
    vorbis_block* block = &codec_->block;
    while (vorbis_analysis_blockout(dsp, block) == 1) {
        if (vorbis_analysis(block, nullptr) != 0 || vorbis_bitrate_addblock(block) != 0)
            throw RecordingError("The Vorbis encoder failed");
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(dsp, &packet) == 1) {
            const bool last = packet.e_o_s != 0;
            // The first audio page ends with the second audio packet. The
            // first packet decodes to no samples: alone, it would give its
            // page the granule position 0, which stream checkers (ogginfo)
            // take for a faulty encoder's. And a reader that works out where
            // the stream starts from its first page (ffmpeg) must not find
            // that page to be the last: on a short stream it would count the
            // page's samples and cut as many from the end. So a stream of
            // two packets alone keeps its first on a page of its own.
            const bool firstPageEnds = ++audioPackets_ == 2;
            if (firstPageEnds && last)
                stream_.flush(out);
            stream_.add(packet.packet, static_cast<std::size_t>(packet.bytes), packet.granulepos, last);
            if (firstPageEnds && !last)
                stream_.flush(out);
            else
                stream_.takePages(out);
        }
    }
}

void VorbisFileEncoder::encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out)
{
    if (finished_)
        throw RecordingError("A Vorbis recording cannot go on after it has been saved");
    const auto channels = static_cast<std::size_t>(format_.channels);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(kChunkFrames, frames - done);
        float** buffer = vorbis_analysis_buffer(&codec_->dsp, static_cast<int>(n));
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < n; ++i)
                buffer[c][i] = interleaved[(done + i) * channels + c];
        }
        if (vorbis_analysis_wrote(&codec_->dsp, static_cast<int>(n)) != 0)
            throw RecordingError("The Vorbis encoder failed");
        drain(out);
        done += n;
    }
}

void VorbisFileEncoder::finish(std::vector<std::uint8_t>& out)
{
    if (finished_)
        return;
    finished_ = true;
    if (vorbis_analysis_wrote(&codec_->dsp, 0) != 0)
        throw RecordingError("The Vorbis encoder failed to finish");
    drain(out);
    stream_.flush(out);
}

std::vector<std::uint8_t> VorbisFileEncoder::fileHead(const TagContents& tags, std::uint64_t) const
{
    OggStream stream(kSerial);
    return headerPages(tags, stream);
}

}
