// The ID3v2.4 tag in front of saved MP3s: what TagLib and the ffmpeg tools
// read back, chapters of joined songs at their exact times, and the gapless
// Info frame still found behind the tag.
#include "codec/Recording.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/TagCheck.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

namespace velmora::codec::test {

// Found by gtest through the type's namespace when a comparison fails.
void PrintTo(const ChapterRead& c, std::ostream* out)
{
    *out << c.title << " " << c.startMs << "-" << c.endMs;
}

namespace {

const WaveFormat k128{WaveFormat::Encoding::Mp3, 44100, 2, 128, 0};

TEST(Tag, JoinedSongsBecomeChaptersAtTheirExactTimes)
{
    const auto dir = velmora::test::scratchDir();
    Recording recording(k128, kInputRate, dir);
    recordThreeSongs(recording);
    const auto target = dir / "joined.mp3";
    recording.save(target);

    const std::vector<ChapterRead>& chapters = kThreeSongChapters;
    const TagRead tag = readTag(target);
    EXPECT_EQ(tag.version, 4);
    EXPECT_EQ(tag.title, "joined") << "a joined file is named as its target";
    EXPECT_EQ(tag.copyright, "(C) 1722 A; (C) 2001 B");
    EXPECT_EQ(tag.lengthMs, "3750");
    EXPECT_EQ(tag.encoder.rfind("LAME 3.", 0), 0u) << tag.encoder;
    EXPECT_TRUE(tag.tocTopLevelAndOrdered);
    EXPECT_EQ(tag.tocChildren, 3u);
    EXPECT_EQ(tag.chapters, chapters);

    const Probe probed = probe(target);
    EXPECT_EQ(probed.title, "joined");
    EXPECT_EQ(probed.copyright, "(C) 1722 A; (C) 2001 B");
    EXPECT_EQ(probed.chapters, chapters);

    const std::int64_t expected = expectedFrames(180001, k128.sampleRate);
    EXPECT_EQ(decodeMp3(target).frames(), expected);
    EXPECT_EQ(ffmpegDecodedFrames(target, 2), expected);
    // ffprobe's duration is the Info frame's count of audio frames, whole
    // (the decoder trims them): the Info frame was found behind the tag.
    const auto audioFrames = scanFrames(readFile(target)).size() - 1;
    EXPECT_NEAR(probed.durationSeconds, audioFrames * 1152.0 / k128.sampleRate, 1e-6);
}

TEST(Tag, TitleIsTheSongsOwnOrTheTargetsNameAndOneSongHasNoChapters)
{
    const auto dir = velmora::test::scratchDir();
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> songs;
        std::string title, copyright;
    } cases[] = {
        {"one song", {{"The Entertainer", "Public domain"}}, "The Entertainer", "Public domain"},
        {"no song (a recording of the input)", {}, "Output", ""},
    };
    for (const auto& c : cases) {
        Recording recording(k128, kInputRate, dir);
        for (const auto& [title, copyright] : c.songs)
            recording.startSong(title, copyright);
        feedTones(recording, kInputRate / 2);
        const auto target = dir / "Output.mp3";
        recording.save(target);
        const TagRead tag = readTag(target);
        EXPECT_EQ(tag.title, c.title) << c.what;
        EXPECT_EQ(tag.copyright, c.copyright) << c.what;
        EXPECT_EQ(tag.lengthMs, "500") << c.what;
        EXPECT_TRUE(tag.chapters.empty()) << c.what;
        EXPECT_EQ(tag.tocChildren, 0u) << c.what;
        EXPECT_EQ(probe(target).title, c.title) << c.what;
    }
}

}
}
