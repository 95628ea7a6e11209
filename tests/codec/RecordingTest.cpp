// Recording end to end: tones in at 48 kHz, saved file decoded with the
// real decoder, checked for format, exact length, pitch and level.
#include "codec/Recording.h"
#include "base/FileDescriptor.h"
#include "codec/Crc16.h"
#include "codec/Mp3Decoder.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/FileSizeLimit.h"
#include "tests/codec/TagCheck.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace velmora::codec::test {
namespace {

WaveFormat mp3(int kbps, int rate, int channels)
{
    return {WaveFormat::Encoding::Mp3, rate, channels, kbps, 0};
}
WaveFormat pcm(int bits, int rate, int channels)
{
    return {WaveFormat::Encoding::Pcm, rate, channels, 0, bits};
}

class RecordingFormats : public ::testing::TestWithParam<WaveFormat> { };

// Five seconds is more than the ring holds, so the producer must wait for
// the encoder at least once; 240001 frames makes the resampled length a
// rounding case at every template rate.
constexpr std::int64_t kInputFrames = 5 * kInputRate + 1;

TEST_P(RecordingFormats, SavesTheTonesInTheTemplateFormatWithTheExactLength)
{
    const WaveFormat format = GetParam();
    const auto dir = velmora::test::scratchDir();
    Recording recording(format, kInputRate, dir);
    feedTones(recording, kInputFrames);
    EXPECT_EQ(recording.framesWritten(), kInputFrames);
    EXPECT_EQ(recording.durationMs(), 5000);

    const auto target = dir / "out.bin";
    recording.save(target);
    EXPECT_FALSE(recording.failed()) << recording.failureMessage();
    const std::int64_t expected = expectedFrames(kInputFrames, format.sampleRate);

    if (format.encoding == WaveFormat::Encoding::Pcm) {
        int bits = 0;
        const Decoded audio = readPcmWave(target, bits);
        EXPECT_EQ(audio.rate, format.sampleRate);
        EXPECT_EQ(audio.channels, format.channels);
        EXPECT_EQ(bits, format.bitsPerSample);
        EXPECT_EQ(audio.frames(), expected);
        expectTones(audio, format.channels);
        return;
    }

    const auto bytes = readFile(target);
    const auto frames = scanFrames(bytes);
    ASSERT_GE(frames.size(), 2u);
    // Every frame has the template's rate and channel mode; all but the
    // leading Info frame have its bitrate.
    for (const auto& f : frames) {
        EXPECT_EQ(f.sampleRate, format.sampleRate);
        EXPECT_EQ(f.channels, format.channels);
    }
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].bitrateKbps, format.bitrateKbps) << "frame " << i;
    // The Info tag counts the audio frames and all bytes from its own frame
    // on, and its CRC (over the frame up to the CRC) checks, as players
    // verify it. The ID3v2 tag comes before it.
    const std::size_t id3 = id3TagSize(bytes);
    EXPECT_GT(id3, 0u);
    const std::size_t sideInfo =
        format.sampleRate >= 32000 ? (format.channels == 1 ? 17 : 32) : (format.channels == 1 ? 9 : 17);
    const std::size_t tag = id3 + 4 + sideInfo;
    ASSERT_GE(frames[0].size, tag - id3 + 156);
    EXPECT_EQ(0, std::memcmp(&bytes[tag], "Info", 4));
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    };
    EXPECT_EQ(be32(tag + 8), frames.size() - 1);
    EXPECT_EQ(be32(tag + 12), bytes.size() - id3);
    Crc16 crc;
    crc.update(bytes.data() + id3, tag - id3 + 154);
    EXPECT_EQ(crc.value(), (bytes[tag + 154] << 8) | bytes[tag + 155]);

    const Decoded audio = decodeMp3(target);
    EXPECT_EQ(audio.rate, format.sampleRate);
    EXPECT_EQ(audio.channels, format.channels);
    EXPECT_EQ(audio.frames(), expected) << "gapless decoding must give exactly the recorded length";
    EXPECT_EQ(Mp3Decoder(target).declaredFrames(), expected) << "players read the exact length before decoding";
    // ffmpeg finds the Info frame behind the ID3v2 tag too.
    EXPECT_EQ(ffmpegDecodedFrames(target, format.channels), expected);
    expectTones(audio, format.channels);

    // Without gapless trimming the decoder plays every audio frame whole,
    // and the Info frame contributes nothing.
    const Decoded raw = decodeMp3(target, false);
    const int samplesPerFrame = format.sampleRate >= 32000 ? 1152 : 576;
    EXPECT_EQ(raw.frames(), static_cast<std::int64_t>(frames.size() - 1) * samplesPerFrame);
}

INSTANTIATE_TEST_SUITE_P(Templates, RecordingFormats,
                         ::testing::Values(mp3(56, 24000, 2), mp3(56, 16000, 2), mp3(32, 16000, 2), mp3(32, 24000, 1),
                                           mp3(128, 44100, 2), mp3(192, 48000, 2), pcm(16, 22050, 2), pcm(8, 8000, 1),
                                           // MPEG-2.5: the rates under 16 kHz, at the formats' bit rates.
                                           mp3(56, 11025, 2), mp3(56, 8000, 2), mp3(32, 12000, 1), mp3(64, 12000, 2),
                                           mp3(8, 8000, 1)),
                         [](const auto& info) {
                             const WaveFormat& f = info.param;
                             return (f.encoding == WaveFormat::Encoding::Mp3
                                         ? "Mp3_" + std::to_string(f.bitrateKbps) + "k_"
                                         : "Pcm" + std::to_string(f.bitsPerSample) + "_")
                                 + std::to_string(f.sampleRate) + (f.channels == 1 ? "_mono" : "_stereo");
                         });

TEST(Recording, EmptyRecordingSavesAFileWithNoSamples)
{
    const auto dir = velmora::test::scratchDir();
    Recording recording(mp3(56, 24000, 2), kInputRate, dir);
    recording.save(dir / "empty.mp3");
    EXPECT_EQ(recording.durationMs(), 0);
    EXPECT_EQ(decodeMp3(dir / "empty.mp3").frames(), 0);
}

TEST(Recording, RefusesWhatItCannotRecord)
{
    const auto dir = velmora::test::scratchDir();
    struct Case {
        WaveFormat format;
        int inputRate;
        std::filesystem::path spool;
        const char* message;
    } cases[] = {
        // MPEG-2.5 stops at 64 kbps; the encoder would quietly use 64.
        {mp3(80, 8000, 1), kInputRate, dir, "does not accept MP3 80 kbps 8000 Hz mono"},
        {mp3(8, 44100, 2), kInputRate, dir, "does not accept MP3 8 kbps 44100 Hz stereo"},
        {mp3(56, 22000, 2), kInputRate, dir, "does not accept"},
        {pcm(12, 22050, 2), kInputRate, dir, "Cannot record PCM 12 bit"},
        {{WaveFormat::Encoding::Flac, 44100, 2, 0, 8}, kInputRate, dir, "FLAC encoder does not accept FLAC 8 bit"},
        {{WaveFormat::Encoding::Opus, 44100, 2, 64, 0}, kInputRate, dir, "(Opus runs at 48000 Hz)"},
        {{WaveFormat::Encoding::Opus, 48000, 2, 600, 0}, kInputRate, dir, "does not accept Opus 600 kbps"},
        {{WaveFormat::Encoding::Vorbis, 44100, 3, 128, 0},
         kInputRate,
         dir,
         "does not accept Vorbis 128 kbps 44100 Hz 3 channels"},
        {mp3(56, 24000, 2), 0, dir, "input rate of 0 Hz"},
        {mp3(56, 24000, 2), kInputRate, dir / "missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            Recording recording(c.format, c.inputRate, c.spool);
            ADD_FAILURE() << describe(c.format) << " was accepted";
        } catch (const RecordingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Where the file system makes files without a name, the spool never has
// one, not even for an instant: a kill at any moment leaves nothing behind.
TEST(Recording, KeepsNoSpoolFileOnDisk)
{
    const auto dir = velmora::test::scratchDir();
    const bool unnamedFiles =
        static_cast<bool>(base::FileDescriptor(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)));
    const base::FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    ASSERT_GE(::inotify_add_watch(watch.get(), dir.c_str(), IN_CREATE), 0);
    {
        Recording recording(mp3(32, 24000, 1), kInputRate, dir);
        feedTones(recording, kInputRate);
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    if (unnamedFiles) {
        char events[4096];
        EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "a spool file was named in " << dir;
    }
}

TEST(Recording, StopsAndReportsOnceWhenTheSpoolCannotGrowAndSavesWhatItKept)
{
    const auto dir = velmora::test::scratchDir();
    for (const WaveFormat format : {mp3(56, 24000, 2), pcm(8, 8000, 1)}) {
        SCOPED_TRACE(describe(format));
        Recording recording(format, kInputRate, dir);
        std::atomic<int> calls{0};
        std::string reported;
        recording.setOnFailure([&](std::string message) {
            reported = std::move(message);
            ++calls;
        });
        {
            // About three seconds of 56 kbps (two of the PCM)
            // fit; the producer then goes on for much longer than the ring
            // holds and must not block.
            FileSizeLimit limit(20000);
            feedTones(recording, 30 * kInputRate);
        }
        ASSERT_TRUE(recording.failed());
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(reported, recording.failureMessage());
        EXPECT_NE(reported.find("File too large"), std::string::npos) << reported;
        EXPECT_NE(reported.find(dir.string()), std::string::npos) << reported;
        const std::int64_t kept = recording.framesWritten();
        EXPECT_GT(kept, kInputRate / 4);
        EXPECT_LT(kept, 5 * kInputRate);

        // Every frame encoded before the fault is saved, the part that no
        // longer fitted into the spool included, twice the same.
        const auto target = dir / "out.bin";
        recording.save(target);
        const auto first = readFile(target);
        recording.save(target);
        EXPECT_EQ(readFile(target), first);
        int bits = 0;
        const Decoded audio =
            format.encoding == WaveFormat::Encoding::Mp3 ? decodeMp3(target) : readPcmWave(target, bits);
        EXPECT_EQ(audio.frames(), expectedFrames(kept, format.sampleRate));
        expectTones(audio, format.channels);
        EXPECT_EQ(calls.load(), 1);
    }
}

}
}
