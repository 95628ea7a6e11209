/*
 * Generates a known stereo signal and measures how faithfully it comes back from saved files. One
 * half pushes two sine tones into a recording. The other turns MP3 or WAV bytes into interleaved
 * floats, and a windowed DFT then compares pitch and level with the constants the generator used.
 * Raw bytes can also be walked frame by frame to check an MP3's structure. Problems with a file
 * are reported as test failures rather than thrown, so callers still get a result, possibly empty
 * or partial.
 */
#include "tests/codec/AudioCheck.h"

#include "codec/CodecError.h"
#include "codec/Mp3Decoder.h"
#include "tests/codec/ReferenceLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>

namespace velmora::codec::test {

void feedTones(Recording& recording, std::int64_t frames, std::int64_t offset)
{
    // The thread is joined before returning, so all frames have been passed to write() by then and
    // the captured references stay valid.
    std::thread producer([&] {
        static constexpr std::size_t kChunks[] = {1, 17, 480, 1024, 4999, 333, 2048, 7};
        std::vector<float> buffer;
        std::int64_t done = 0;
        for (std::size_t i = 0; done < frames; ++i) {
            const auto n =
                std::min<std::int64_t>(static_cast<std::int64_t>(kChunks[i % std::size(kChunks)]), frames - done);
            buffer.resize(static_cast<std::size_t>(n) * 2);
            for (std::int64_t f = 0; f < n; ++f) {
                // Time counts from the start of the tone, not of this call, so a second call with
                // offset 48000 resumes at t = 1 s without a phase jump.
                const double t = static_cast<double>(offset + done + f) / kInputRate;
                buffer[2 * f] = static_cast<float>(kToneAmplitude * std::sin(2 * std::numbers::pi * kLeftHz * t));
                buffer[2 * f + 1] = static_cast<float>(kToneAmplitude * std::sin(2 * std::numbers::pi * kRightHz * t));
            }
            recording.write(buffer.data(), static_cast<std::size_t>(n));
            done += n;
        }
    });
    producer.join();
}

void expectTones(const Decoded& audio, int channels, double tolerance)
{
    if (channels == 2) {
        EXPECT_NEAR(peakFrequency(audio, 0, kLeftHz - 20, kLeftHz + 20), kLeftHz, 1.0);
        EXPECT_NEAR(peakFrequency(audio, 1, kRightHz - 20, kRightHz + 20), kRightHz, 1.0);
        EXPECT_NEAR(toneAmplitude(audio, 0, kLeftHz), kToneAmplitude, tolerance);
        EXPECT_NEAR(toneAmplitude(audio, 1, kRightHz), kToneAmplitude, tolerance);
        // Channels stay apart: each carries only its own tone.
        EXPECT_LT(toneAmplitude(audio, 0, kRightHz), 0.02);
        EXPECT_LT(toneAmplitude(audio, 1, kLeftHz), 0.02);
    } else {
        // Mono is (L+R)/2: both tones at half their amplitude.
        EXPECT_NEAR(peakFrequency(audio, 0, kLeftHz - 20, kLeftHz + 20), kLeftHz, 1.0);
        EXPECT_NEAR(peakFrequency(audio, 0, kRightHz - 20, kRightHz + 20), kRightHz, 1.0);
        // The expected level is 0.25 here, so the tolerance shrinks with it: 0.05 becomes 0.03.
        EXPECT_NEAR(toneAmplitude(audio, 0, kLeftHz), kToneAmplitude / 2, tolerance * 0.6);
        EXPECT_NEAR(toneAmplitude(audio, 0, kRightHz), kToneAmplitude / 2, tolerance * 0.6);
    }
}

std::int64_t expectedFrames(std::int64_t inputFrames, int rate)
{
    // The product is formed in double before dividing: 240001 frames at 44100 Hz give 220500.92,
    // so 220501.
    return std::llround(static_cast<double>(inputFrames) * rate / kInputRate);
}

Decoded decodeMp3(const std::filesystem::path& file, bool gapless)
{
    Decoded out;
    // An error in the constructor leaves rate and channels at 0, which makes frames() return 0;
    // one during reading keeps the samples decoded so far.
    try {
        Mp3Decoder decoder(file, gapless ? Mp3Decoder::Trim::Gapless : Mp3Decoder::Trim::WholeFrames);
        out.rate = decoder.sampleRate();
        out.channels = decoder.channels();
        for (auto block = decoder.read(); !block.empty(); block = decoder.read())
            out.samples.insert(out.samples.end(), block.begin(), block.end());
    } catch (const DecodeError& error) {
        ADD_FAILURE() << error.what();
    }
    return out;
}

namespace {
std::uint32_t le32(const std::uint8_t* p)
{
    // The top byte is widened to unsigned before its shift, because as a promoted int a value of
    // 0x80 or more would reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
}

Decoded readPcmWave(const std::filesystem::path& file, int& bitsPerSample)
{
    Decoded out;
    const auto bytes = readFile(file);
    // 44 bytes is the smallest layout: 12 for the RIFF header, 24 for a 16-byte fmt chunk with its
    // header, and 8 for the data chunk's header.
    if (bytes.size() < 44) {
        ADD_FAILURE() << file << " is too short for a WAV file";
        return out;
    }
    EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
    EXPECT_EQ(le32(&bytes[4]) + 8, bytes.size()) << "RIFF size must cover the whole file";
    std::size_t pos = 12;
    std::size_t dataAt = 0, dataSize = 0;
    while (pos + 8 <= bytes.size()) {
        const std::uint32_t size = le32(&bytes[pos + 4]);
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0) {
            // Offsets count from the chunk's id, so the fields lie 8 bytes further on than in the
            // chunk's body.
            out.channels = le16(&bytes[pos + 10]);
            out.rate = static_cast<long>(le32(&bytes[pos + 12]));
            bitsPerSample = le16(&bytes[pos + 22]);
        } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            dataAt = pos + 8;
            dataSize = size;
        }
        // Chunks are padded to an even length that their size field leaves out: a size of 5
        // advances 14 bytes.
        pos += 8 + size + (size & 1);
    }
    EXPECT_EQ(pos, bytes.size()) << "chunks must end exactly at the end of the file";
    // A dataAt of 0 means that no data chunk was found, since a real one cannot start before byte
    // 20.
    if (!dataAt || dataAt + dataSize > bytes.size() || !out.channels
        || (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)) {
        ADD_FAILURE() << file << ": no usable data chunk";
        return out;
    }
    const std::size_t width = static_cast<std::size_t>(bitsPerSample / 8);
    EXPECT_EQ(dataSize % (width * static_cast<std::size_t>(out.channels)), 0u);
    for (std::size_t i = dataAt; i + width <= dataAt + dataSize; i += width) {
        if (width == 1)
            out.samples.push_back((static_cast<int>(bytes[i]) - 128) / 128.0f);
        else if (width == 2)
            out.samples.push_back(static_cast<std::int16_t>(le16(&bytes[i])) / 32768.0f);
        else if (width == 4) {
            // 32-bit samples are taken as floats and copied bytewise, as the buffer gives no
            // alignment guarantee.
            float sample;
            std::memcpy(&sample, &bytes[i], sizeof sample);
            out.samples.push_back(sample);
        } else {
            const std::int32_t unsigned24 = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16);
            // Flipping the sign bit and subtracting it extends 24 bits to 32: 0xFFFFFF becomes
            // 0x7FFFFF, then -1.
            out.samples.push_back(static_cast<float>((unsigned24 ^ 0x800000) - 0x800000) / 8388608.0f);
        }
    }
    return out;
}

std::size_t id3TagSize(const std::vector<std::uint8_t>& file)
{
    if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3')
        return 0;
    // The size is "synchsafe": four 7-bit groups, without the header.
    const std::size_t body = (std::size_t{file[6]} << 21) | (file[7] << 14) | (file[8] << 7) | file[9];
    const bool footer = (file[5] & 0x10) != 0;
    // Size bytes 0, 0, 2, 1 give a body of 257, so the tag takes 267 bytes, or 277 with a footer.
    return 10 + body + (footer ? 10 : 0);
}

std::vector<MpegFrame> scanFrames(const std::vector<std::uint8_t>& file)
{
    static constexpr int kV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int kRates[] = {44100, 48000, 32000};
    std::vector<MpegFrame> frames;
    std::size_t pos = id3TagSize(file);
    while (pos + 4 <= file.size()) {
        const std::uint8_t* h = &file[pos];
        const int versionBits = (h[1] >> 3) & 3;
        const int layerBits = (h[1] >> 1) & 3;
        const int bitrateIndex = h[2] >> 4;
        const int rateIndex = (h[2] >> 2) & 3;
        // Besides the 11 sync bits, this refuses the reserved version and rate, other layers, and
        // bitrate indices 0 (free format) and 15, which give no frame length. The table lookups
        // below rely on these checks to stay in range.
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || versionBits == 1 || layerBits != 1 || bitrateIndex == 0
            || bitrateIndex == 15 || rateIndex == 3) {
            ADD_FAILURE() << "no MPEG Layer III frame header at byte " << pos << " of " << file.size();
            return frames;
        }
        MpegFrame f;
        f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
        f.bitrateKbps = f.version == 1 ? kV1[bitrateIndex] : kV2[bitrateIndex];
        f.sampleRate = kRates[rateIndex] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
        f.channels = (h[3] >> 6) == 3 ? 1 : 2;
        f.offset = pos;
        // The integer division drops the fraction and the padding bit adds one byte: MPEG-1 at 128
        // kbps and 44100 Hz gives 417 bytes, or 418 when padded.
        f.size = static_cast<std::size_t>((f.version == 1 ? 144 : 72) * f.bitrateKbps * 1000 / f.sampleRate
                                          + ((h[2] >> 1) & 1));
        frames.push_back(f);
        pos += f.size;
    }
    // A truncated last frame carries pos past the end, while one to three stray bytes leave it
    // short; both fail here.
    EXPECT_EQ(pos, file.size()) << "the last frame must end exactly at the end of the file";
    return frames;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& file)
{
    // A file that cannot be opened yields an empty vector, not an error; readPcmWave() then
    // reports it as too short.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Hann-windowed DFT amplitude at one frequency over the middle second.
double amplitudeAt(const Decoded& audio, int channel, double hz)
{
    const std::int64_t frames = audio.frames();
    // Shorter audio is used whole; three seconds at 48000 Hz are measured from frame 48000 to
    // 95999.
    const std::int64_t length = std::min<std::int64_t>(audio.rate, frames);
    const std::int64_t start = (frames - length) / 2;
    double re = 0, im = 0, windowSum = 0;
    for (std::int64_t n = 0; n < length; ++n) {
        const double w =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(length));
        const double x = audio.samples[static_cast<std::size_t>((start + n) * audio.channels + channel)] * w;
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(n) / static_cast<double>(audio.rate);
        re += x * std::cos(phase);
        im -= x * std::sin(phase);
        windowSum += w;
    }
    // Dividing by the window's sum undoes its attenuation, and the 2 restores the half of a real
    // sinusoid's amplitude that lies at the negative frequency. A tone of amplitude 0.5 thus reads
    // about 0.5.
    return 2 * std::hypot(re, im) / windowSum;
}

}

double toneAmplitude(const Decoded& audio, int channel, double hz)
{
    // Without frames the window sum would be 0 and the division undefined.
    return audio.frames() > 0 ? amplitudeAt(audio, channel, hz) : 0.0;
}

double peakFrequency(const Decoded& audio, int channel, double loHz, double hiHz)
{
    if (audio.frames() == 0)
        return 0.0;
    // Starting below zero lets even silence set a result; on a tie the lower frequency stays.
    double best = loHz, bestAmplitude = -1;
    // Steps of 0.25 Hz are exact in binary, so 420 to 460 Hz takes 161 steps with both ends
    // included.
    for (double hz = loHz; hz <= hiHz; hz += 0.25) {
        const double a = amplitudeAt(audio, channel, hz);
        if (a > bestAmplitude) {
            bestAmplitude = a;
            best = hz;
        }
    }
    return best;
}

double truePeakDb(const std::vector<float>& interleaved, int channels, long rate)
{
    ReferenceLoudness meter(static_cast<int>(rate), channels, true);
    // The meter takes frames, not samples, so channels must not be 0.
    meter.add(interleaved.data(), interleaved.size() / static_cast<std::size_t>(channels));
    return meter.truePeakDbtp();
}

}
