// Saving: atomic replacement, failures that leave everything as it was,
// repeated saves, writing to a descriptor, and recording on after a save.
#include "codec/Recording.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/FileSizeLimit.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace velmora::codec::test {
namespace {

const WaveFormat kFormat{WaveFormat::Encoding::Mp3, 24000, 2, 56, 0};

void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path& file)
{
    const auto bytes = readFile(file);
    return {bytes.begin(), bytes.end()};
}

// Files in `dir` other than the ones named.
std::vector<std::string> strayFiles(const std::filesystem::path& dir, const std::vector<std::string>& expected)
{
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            stray.push_back(name);
    }
    return stray;
}

std::string saveError(Recording& recording, const std::filesystem::path& target)
{
    try {
        recording.save(target);
    } catch (const SaveError& e) {
        return e.what();
    }
    return "(saved)";
}

TEST(Save, FailuresNameTheTargetAndLeaveNothingBehind)
{
    const auto dir = velmora::test::scratchDir();
    Recording recording(kFormat, kInputRate, velmora::test::scratchDir());
    feedTones(recording, 2 * kInputRate);

    const auto missing = dir / "missing" / "out.mp3";
    EXPECT_EQ(saveError(recording, missing), "Cannot save " + missing.string() + ": No such file or directory");

    const auto folder = dir / "folder.mp3";
    std::filesystem::create_directory(folder);
    writeText(folder / "inside.txt", "keep");
    EXPECT_EQ(saveError(recording, folder), "Cannot save " + folder.string() + ": Is a directory");
    EXPECT_EQ(readText(folder / "inside.txt"), "keep");

    // The disk fills while the file is written: the old file survives.
    const auto existing = dir / "existing.mp3";
    writeText(existing, "the previous take");
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(saveError(recording, existing), "Cannot save " + existing.string() + ": File too large");
    }
    EXPECT_EQ(readText(existing), "the previous take");
    EXPECT_EQ(strayFiles(dir, {"folder.mp3", "existing.mp3"}), std::vector<std::string>{});

    // The recording is intact: a later save gets all of it.
    recording.save(existing);
    EXPECT_EQ(decodeMp3(existing).frames(), expectedFrames(2 * kInputRate, kFormat.sampleRate));
    EXPECT_EQ(strayFiles(dir, {"folder.mp3", "existing.mp3"}), std::vector<std::string>{});
}

TEST(Save, ReplacesTheTargetAndKeepsItsPermissions)
{
    const auto dir = velmora::test::scratchDir();
    Recording recording(kFormat, kInputRate, dir);
    feedTones(recording, kInputRate / 2);
    const auto target = dir / "take.mp3";
    writeText(target, "old");
    std::filesystem::permissions(target,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                                     | std::filesystem::perms::group_read);
    recording.save(target);
    EXPECT_EQ(decodeMp3(target).frames(), expectedFrames(kInputRate / 2, kFormat.sampleRate));
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                  | std::filesystem::perms::group_read);
}

TEST(Save, SavingAgainWritesTheSameBytesAndRecordingGoesOnAfterASave)
{
    const auto dir = velmora::test::scratchDir();
    Recording recording(kFormat, kInputRate, dir);
    feedTones(recording, kInputRate);
    // The same name elsewhere: the tag's title is the file's name.
    std::filesystem::create_directory(dir / "again");
    recording.save(dir / "a.mp3");
    recording.save(dir / "again" / "a.mp3");
    const auto first = readFile(dir / "a.mp3");
    EXPECT_EQ(first, readFile(dir / "again" / "a.mp3"));
    // Written to a descriptor instead (for measuring): the same bytes again,
    // from where the descriptor stood.
    {
        std::FILE* written = std::tmpfile();
        ASSERT_NE(written, nullptr);
        std::fputs("x", written);
        std::fflush(written);
        recording.writeTo(::fileno(written), dir / "a.mp3");
        std::vector<std::uint8_t> bytes(first.size() + 2);
        std::rewind(written);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), written));
        std::fclose(written);
        ASSERT_EQ(bytes.size(), first.size() + 1);
        EXPECT_EQ(bytes[0], 'x');
        EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin() + 1));
    }
    const std::int64_t oneSecond = expectedFrames(kInputRate, kFormat.sampleRate);
    EXPECT_EQ(decodeMp3(dir / "a.mp3").frames(), oneSecond);

    feedTones(recording, kInputRate, kInputRate);
    EXPECT_EQ(recording.durationMs(), 2000);
    recording.save(dir / "c.mp3");
    const Decoded both = decodeMp3(dir / "c.mp3");
    // The join holds the first segment's padding and the second one's
    // priming: a short stretch of near-silence, at most three frames.
    EXPECT_GE(both.frames(), 2 * oneSecond);
    EXPECT_LE(both.frames(), 2 * oneSecond + 3 * 576);
    // The first second is the first file's audio, byte for byte after its tag and Info frame.
    const auto second = readFile(dir / "c.mp3");
    const auto firstFrames = scanFrames(first);
    const auto secondFrames = scanFrames(second);
    ASSERT_FALSE(firstFrames.empty());
    ASSERT_FALSE(secondFrames.empty());
    EXPECT_TRUE(std::equal(first.begin() + static_cast<long>(firstFrames[0].offset + firstFrames[0].size), first.end(),
                           second.begin() + static_cast<long>(secondFrames[0].offset + secondFrames[0].size)));
    // The second second is all there and intact after the join.
    Decoded tail = both;
    tail.samples.erase(tail.samples.begin(), tail.samples.end() - oneSecond * tail.channels);
    EXPECT_NEAR(peakFrequency(tail, 0, kLeftHz - 20, kLeftHz + 20), kLeftHz, 1.0);
    EXPECT_NEAR(toneAmplitude(tail, 0, kLeftHz), kToneAmplitude, 0.05);
}

}
}
