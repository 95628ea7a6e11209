#include "codec/Mp3Encoder.h"

#include "codec/MpegAudio.h"

#include <lame/lame.h>

#include <algorithm>

namespace velmora::codec {

namespace {

// LAME's documented worst case for one call's output.
std::size_t worstCaseBytes(std::size_t frames)
{
    return frames * 5 / 4 + 7200;
}

// LAME takes an int sample count; chunks keep every call far below that.
constexpr std::size_t kChunkFrames = 16384;

// What lame_get_version says of a stream: 1 for MPEG-1, 0 for the low
// sampling frequencies, MPEG-2 and MPEG-2.5 alike (its header promises a 2
// for MPEG-2.5 that LAME 3.100 never reports; the rate tells them apart).
int lameVersionFor(mpeg::Version v)
{
    return v == mpeg::Version::Mpeg1 ? 1 : 0;
}

// LAME's default quality 3 from 48 kbps up: quality 2 costs a quarter more
// CPU and measured no better (coding error per octave band within 0.2 dB).
// At 32 kbps quality 2 keeps the decoded true peak lower, which the
// limiter's margin for the encoder counts on.
int qualityFor(int bitrateKbps)
{
    return bitrateKbps >= 48 ? 3 : 2;
}

}

std::string mp3EncoderName()
{
    return std::string("LAME ") + get_lame_version();
}

void Mp3Encoder::Deleter::operator()(lame_global_struct* gf) const
{
    lame_close(gf);
}

Mp3Encoder::Mp3Encoder(const WaveFormat& format) : format_(format), lame_(lame_init())
{
    const std::string refused = "The MP3 encoder does not accept " + describe(format);
    const auto version = mpeg::versionForRate(format.sampleRate);
    if (!lame_ || !version || format.encoding != WaveFormat::Encoding::Mp3 || format.channels < 1
        || format.channels > 2)
        throw RecordingError(refused);
    lame_t gf = lame_.get();
    lame_set_in_samplerate(gf, format.sampleRate);
    lame_set_out_samplerate(gf, format.sampleRate);
    lame_set_num_channels(gf, format.channels);
    lame_set_mode(gf, format.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(gf, vbr_off);
    lame_set_brate(gf, format.bitrateKbps);
    lame_set_quality(gf, qualityFor(format.bitrateKbps));
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_findReplayGain(gf, 0);
    if (lame_init_params(gf) < 0)
        throw RecordingError(refused);
    // LAME silently adjusts what it cannot do; the template's format is binding.
    if (lame_get_out_samplerate(gf) != format.sampleRate || lame_get_brate(gf) != format.bitrateKbps
        || lame_get_num_channels(gf) != format.channels || lame_get_VBR(gf) != vbr_off
        || lame_get_version(gf) != lameVersionFor(*version))
        throw RecordingError(refused);
    if (format.channels == 1)
        mono_.reserve(kChunkFrames);
}

Mp3Encoder::~Mp3Encoder() = default;

void Mp3Encoder::encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out)
{
    const auto ch = static_cast<std::size_t>(format_.channels);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(kChunkFrames, frames - done);
        const float* in = interleaved + done * ch;
        const std::size_t base = out.size();
        out.resize(base + worstCaseBytes(n));
        const int room = static_cast<int>(out.size() - base);
        const int written = ch == 1
            ? lame_encode_buffer_ieee_float(lame_.get(), in, in, static_cast<int>(n), out.data() + base, room)
            : lame_encode_buffer_interleaved_ieee_float(lame_.get(), in, static_cast<int>(n), out.data() + base, room);
        if (written < 0)
            throw RecordingError("The MP3 encoder failed (LAME error " + std::to_string(written) + ")");
        out.resize(base + static_cast<std::size_t>(written));
        done += n;
    }
}

void Mp3Encoder::finish(std::vector<std::uint8_t>& out)
{
    const std::size_t base = out.size();
    out.resize(base + worstCaseBytes(kChunkFrames));
    const int written = lame_encode_flush(lame_.get(), out.data() + base, static_cast<int>(out.size() - base));
    if (written < 0)
        throw RecordingError("The MP3 encoder failed to finish (LAME error " + std::to_string(written) + ")");
    out.resize(base + static_cast<std::size_t>(written));
}

int Mp3Encoder::encoderDelay() const
{
    return lame_get_encoder_delay(lame_.get());
}
int Mp3Encoder::encoderPadding() const
{
    return lame_get_encoder_padding(lame_.get());
}
std::int64_t Mp3Encoder::frameCount() const
{
    return lame_get_frameNum(lame_.get());
}

Mp3EncoderSettings Mp3Encoder::settings() const
{
    Mp3EncoderSettings s;
    s.version = std::string(get_lame_very_short_version()).substr(0, 9);
    s.lowpassHz = lame_get_lowpassfreq(lame_.get());
    s.quality = std::clamp(100 - 10 * lame_get_VBR_q(lame_.get()) - lame_get_quality(lame_.get()), 0, 100);
    s.athType = lame_get_ATHtype(lame_.get());
    return s;
}

}
