/*
 * Checks Mp3Decoder against files made on the spot by Recording, so the exact length is known
 * before anything is decoded. The tests record tones through recordTones, drain the decoder with
 * decodeAll, then compare the samples, the declared length and the decoded length. Damaged inputs
 * are derived from a good recording by cutting or overwriting its bytes, and must end early or
 * throw a DecodeError.
 */
#include "codec/Mp3Decoder.h"
#include "base/FileDescriptor.h"
#include "codec/CodecError.h"
#include "codec/Recording.h"
#include "tests/codec/AudioCheck.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace velmora::codec::test {
namespace {

const WaveFormat kFormat{WaveFormat::Encoding::Mp3, 24000, 2, 56, 0};

// Zero frames skips feeding altogether, which gives a valid file without samples. The spool shares
// the directory with the result.
std::filesystem::path recordTones(const std::filesystem::path& dir, const std::string& name, std::int64_t frames)
{
    Recording recording(kFormat, kInputRate, dir);
    if (frames > 0)
        feedTones(recording, frames);
    recording.save(dir / name);
    return dir / name;
}

// Reads until the first empty block, which marks the end. If read() throws, the samples gathered
// so far are lost with the stack frame, so a caller that wants the progress must ask
// decodedFrames().
std::vector<float> decodeAll(Mp3Decoder& decoder)
{
    std::vector<float> samples;
    for (auto block = decoder.read(); !block.empty(); block = decoder.read()) {
        EXPECT_EQ(block.size() % static_cast<std::size_t>(decoder.channels()), 0u) << "blocks hold whole frames";
        samples.insert(samples.end(), block.begin(), block.end());
    }
    return samples;
}

TEST(Mp3Decoder, ReadsARecordingBackExactlyByNameOrFromAnOpenDescriptor)
{
    const auto dir = velmora::test::scratchDir();
    // 48007 input frames at 48 kHz come to 24003.5 at 24 kHz, so the expected length depends on
    // rounding and an error of one frame shows.
    const auto file = recordTones(dir, "tones.mp3", kInputRate + 7);
    const std::int64_t expected = expectedFrames(kInputRate + 7, kFormat.sampleRate);

    Mp3Decoder byName(file);
    EXPECT_EQ(byName.sampleRate(), kFormat.sampleRate);
    EXPECT_EQ(byName.channels(), kFormat.channels);
    EXPECT_EQ(byName.declaredFrames(), expected) << "the Info frame declares the exact length";
    const auto samples = decodeAll(byName);
    EXPECT_EQ(byName.decodedFrames(), expected);
    EXPECT_EQ(static_cast<std::int64_t>(samples.size()), expected * kFormat.channels);
    EXPECT_TRUE(byName.read().empty()) << "the end stays the end";

    // A descriptor is read from its start wherever it was left, and stays open.
    const base::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ::lseek(fd.get(), 0, SEEK_END);
    {
        // The inner scope destroys the decoder before the descriptor is probed below; otherwise a
        // close in its destructor would go unnoticed.
        Mp3Decoder fromDescriptor(fd.get(), file);
        EXPECT_EQ(decodeAll(fromDescriptor), samples);
    }
    EXPECT_NE(::fcntl(fd.get(), F_GETFD), -1) << "the caller's descriptor must stay open";

    // An empty recording still has its format, from the Info frame.
    Mp3Decoder empty(recordTones(dir, "empty.mp3", 0));
    EXPECT_EQ(empty.sampleRate(), kFormat.sampleRate);
    EXPECT_EQ(empty.declaredFrames(), 0);
    EXPECT_TRUE(empty.read().empty());
}

// The Info frame sits at the front and survives the cut, so the declared length stays that of the
// whole second, 24000 frames. Half the bytes at a constant bit rate hold roughly 12000, hence the
// bound of two thirds, 16000.
TEST(Mp3Decoder, ACutFileDecodesShortOfWhatItDeclares)
{
    const auto dir = velmora::test::scratchDir();
    const auto whole = readFile(recordTones(dir, "tones.mp3", kInputRate));
    const auto cut = dir / "cut.mp3";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size() / 2));

    Mp3Decoder decoder(cut);
    decodeAll(decoder);
    EXPECT_EQ(decoder.declaredFrames(), expectedFrames(kInputRate, kFormat.sampleRate));
    EXPECT_GT(decoder.decodedFrames(), 0);
    EXPECT_LT(decoder.decodedFrames(), decoder.declaredFrames() * 2 / 3);
}

TEST(Mp3Decoder, NamesTheFileAndTheReasonWhenItCannotDecode)
{
    const auto dir = velmora::test::scratchDir();
    auto garbled = readFile(recordTones(dir, "tones.mp3", kInputRate));
    // At 56 kbps and 24 kHz a frame takes 168 bytes, so 2000 bytes wipe out about a dozen in a
    // row. In this pattern 0xFF is followed by 0x06, so no frame sync can appear inside it.
    for (std::size_t i = garbled.size() / 3; i < garbled.size() / 3 + 2000; ++i)
        garbled[i] = static_cast<std::uint8_t>(i * 7);
    const struct {
        const char* name;
        std::optional<std::string> content;  // none: no such file
        const char* reason;                  // empty: libmpg123's words
    } cases[] = {
        {"missing.mp3", std::nullopt, "No such file or directory"},
        {"empty.mp3", "", "no MPEG audio in it"},
        {"words.mp3", "Not an MP3 file, only words.\n", "no MPEG audio in it"},
        {"letters.mp3", std::string(100'000, 'x'), ""},
        // Audio first, then bytes that are no MPEG frames.
        {"garbled.mp3", std::string(garbled.begin(), garbled.end()), ""},
    };
    for (const auto& c : cases) {
        const auto file = dir / c.name;
        if (c.content)
            std::ofstream(file, std::ios::binary) << *c.content;
        // Stays -1 unless decoding itself throws; a failure in the constructor leaves it
        // untouched.
        std::int64_t framesBeforeTheError = -1;
        std::string message;
        try {
            Mp3Decoder decoder(file);
            // The inner try exists because the decoder must still be alive to report its progress;
            // the rethrow then hands the error to the handler that takes the message.
            try {
                decodeAll(decoder);
            } catch (const DecodeError&) {
                framesBeforeTheError = decoder.decodedFrames();
                throw;
            }
        } catch (const DecodeError& error) {
            message = error.what();
        }
        const std::string prefix = "Cannot decode " + file.string() + ": ";
        // If nothing was thrown the message is empty and this comparison fails.
        EXPECT_EQ(message.substr(0, prefix.size()), prefix) << c.name;
        EXPECT_GT(message.size(), prefix.size()) << c.name;
        if (*c.reason) {
            EXPECT_EQ(message.substr(prefix.size()), c.reason) << c.name;
        }
        if (std::string(c.name) == "garbled.mp3") {
            EXPECT_GT(framesBeforeTheError, 0) << "the audio before the damage comes out first";
        }
    }
}

}
}
