#pragma once

#include "codec/WaveFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct lame_global_struct;

namespace velmora::codec {

// What an Info tag reports about the encoder that made the stream.
struct Mp3EncoderSettings {
    std::string version;  // e.g. "LAME3.100", at most 9 characters
    int lowpassHz = 0;
    int quality = 0;  // Xing "VBR scale" field
    int athType = 0;
};

// The encoder's name and version as a tag names it, e.g. "LAME 3.100".
std::string mp3EncoderName();

// One LAME CBR stream at the template's rate, bitrate and channels. Input is
// already at the template's rate and channel count. LAME writes no tag of
// its own; the Info frame is added at save time. Not thread-safe: one thread
// (the encoder thread) drives an instance; it may be created elsewhere.
class Mp3Encoder {
public:
    // Throws RecordingError when LAME does not accept exactly this format.
    explicit Mp3Encoder(const WaveFormat& format);
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Appends the MP3 bytes LAME produced for `frames` interleaved frames.
    void encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out);
    // Flushes LAME (pads the last frame); no encode() afterwards.
    void finish(std::vector<std::uint8_t>& out);

    // Samples of priming LAME put before the music, and (after finish())
    // samples of padding after it, both at the template rate.
    int encoderDelay() const;
    int encoderPadding() const;
    // MPEG frames produced so far.
    std::int64_t frameCount() const;
    Mp3EncoderSettings settings() const;

private:
    struct Deleter {
        void operator()(lame_global_struct* gf) const;
    };
    WaveFormat format_;
    std::unique_ptr<lame_global_struct, Deleter> lame_;
    std::vector<float> mono_;
};

}
