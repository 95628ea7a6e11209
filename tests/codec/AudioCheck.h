#pragma once

// Test helpers: feed a Recording with tones, decode what it saved (MP3 as
// players do, WAV by hand; the others: ReferenceDecoders) and measure pitch
// and level.

#include "codec/Recording.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

namespace velmora::codec {
// Lets GoogleTest print formats in failures and test names readably.
inline void PrintTo(const WaveFormat& format, std::ostream* out)
{
    *out << describe(format);
}
}

namespace velmora::codec::test {

constexpr int kInputRate = 48000;
constexpr double kLeftHz = 440.0;
constexpr double kRightHz = 660.0;
constexpr double kToneAmplitude = 0.5;

// Writes `frames` stereo frames (left kLeftHz, right kRightHz) starting at
// frame `offset` of the tone, in uneven chunks, from a producer thread.
void feedTones(Recording& recording, std::int64_t frames, std::int64_t offset = 0);

// round(frames * rate / kInputRate): the length a recording must decode to.
std::int64_t expectedFrames(std::int64_t inputFrames, int rate);

struct Decoded {
    long rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    std::int64_t frames() const { return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
};

// Decodes a whole MP3 file into memory, gapless as players do, or every
// MPEG frame whole; fails the current test if it cannot be decoded.
Decoded decodeMp3(const std::filesystem::path& file, bool gapless = true);
// Both tones at their pitch and level (within `tolerance`) in a stereo
// decoding, each in its own channel; both at half their level in a mono one
// (the mix-down).
void expectTones(const Decoded& audio, int channels, double tolerance = 0.05);

// Reads a PCM WAV file (8, 16 or 24 bits), checking its RIFF and data sizes
// against the file.
Decoded readPcmWave(const std::filesystem::path& file, int& bitsPerSample);

struct MpegFrame {
    int version = 0;  // 1, 2 or 25 (MPEG-2.5)
    int bitrateKbps = 0;
    int sampleRate = 0;
    int channels = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
};
// Size of the ID3v2 tag at the start of the file (header, frames, padding,
// footer), or 0 when it starts with none.
std::size_t id3TagSize(const std::vector<std::uint8_t>& file);
// Walks the file's MPEG Layer III frame headers back to back after its ID3v2
// tag; fails the current test if anything else is in the file.
std::vector<MpegFrame> scanFrames(const std::vector<std::uint8_t>& file);

std::vector<std::uint8_t> readFile(const std::filesystem::path& file);

// True peak in dB relative to full scale (dBTP), the largest over the
// channels, as libebur128 measures it (4x oversampled below 96 kHz).
double truePeakDb(const std::vector<float>& interleaved, int channels, long rate);
inline double truePeakDb(const Decoded& audio)
{
    return truePeakDb(audio.samples, audio.channels, audio.rate);
}

// Amplitude of the sinusoid at `hz` in one channel (Hann-windowed DFT bin
// over the middle second).
double toneAmplitude(const Decoded& audio, int channel, double hz);
// Frequency of the strongest component between lo and hi Hz in one channel.
double peakFrequency(const Decoded& audio, int channel, double loHz, double hiHz);

}
