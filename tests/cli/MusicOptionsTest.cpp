// Game-music loops, transposition, tempo, effects and leading silence, as
// the converter's options give them: lengths to the sample, chapters, the
// report, and bad values refused.

#include "tests/cli/CommandKit.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/TagCheck.h"
#include "tests/support/LoopMidi.h"
#include "tests/support/TestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;
using velmora::test::LoopMarking;

// Sample counts expected below are whole seconds times this rate, 22 s being 528000. No run here
// passes a rate, so all of them rest on the converter's own choice.
constexpr int kRate = 24000;  // format 1

// The report's lines, in the order written.
std::vector<QJsonObject> reportLines(const std::string& text)
{
    std::vector<QJsonObject> lines;
    std::istringstream in(text);
    // A line that is not a JSON object still adds an entry, an empty one, so the count of lines
    // stays true and a field read from it comes back as empty text or 0.
    for (std::string line; std::getline(in, line);)
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return lines;
}

QString path(const fs::path& file)
{
    return QString::fromStdString(file.string());
}

TEST(MusicOptions, BadValuesAreRefusedNamingTheOptionAndItsRange)
{
    const auto dir = velmora::test::scratchDir();
    const QString mid = QString::fromStdString(realMidi(kTiny));
    struct Case {
        QStringList arguments;
        const char* message;
    };
    // Values lie past the ends of a range, such as 0 and 101 for 1 to 100, or are no plain number.
    // nan has its own case because it compares false with both bounds, so a check for below 0 or
    // above 60 would let it by. The bad fades come with --loops 1, or the refusal could be about
    // the missing loops instead, as it is for --fade 4 alone.
    const Case cases[] = {
        {{"--loops", "0"}, "--loops: \"0\" is not a number of loops 1 to 100"},
        {{"--loops", "101"}, "--loops: \"101\""},
        {{"--loops", "2.5"}, "--loops: \"2.5\""},
        {{"--loops", "1", "--fade", "-1"}, "--fade: \"-1\" is not a fade of 0 to 60 seconds"},
        {{"--loops", "1", "--fade", "61"}, "--fade: \"61\""},
        {{"--loops", "1", "--fade", "nan"}, "--fade: \"nan\""},
        {{"--fade", "4"}, "--fade: a song fades out only after its loops: give --loops N too"},
        {{"--transpose", "25"}, "--transpose: \"25\" is not a whole number of semitones -24 to 24"},
        {{"--transpose", "-25"}, "--transpose: \"-25\""},
        {{"--transpose", "1.5"}, "--transpose: \"1.5\""},
        {{"--tempo", "0.2"}, "--tempo: \"0.2\" is not a tempo factor 0.25 to 4"},
        {{"--tempo", "4.5"}, "--tempo: \"4.5\""},
        {{"--tempo", "inf"}, "--tempo: \"inf\""},
        {{"--tempo", "fast"}, "--tempo: \"fast\""},
        {{"--reverb", "1.5"}, "--reverb: \"1.5\" is neither \"off\" nor a level 0 to 1"},
        {{"--reverb", "-0.1"}, "--reverb: \"-0.1\""},
        {{"--chorus", "on"}, "--chorus: \"on\" is neither \"off\" nor a level 0 to 1"},
        {{"--dry", "--reverb", "0.5"}, "--reverb and --dry: --dry turns both effects off"},
    };
    for (const auto& c : cases) {
        const auto run = runConvert(QStringList{"-o", "x.mp3", mid} + c.arguments, dir);
        const std::string shown = c.arguments.join(' ').toStdString();
        // Refused arguments give 2; a song that fails during a run gives 1, even when others are
        // written, as the loop test below expects.
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\n" << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.mp3"));
}

// intro 2 s + 3 loops of 4 s + a fade of 8 s = 22 s, to the sample, on
// either convention, written and planned alike; a song with no loop points
// plays once and says so; a loop of no length is refused.
TEST(MusicOptions, LoopsPlayTheLoopSectionAndFadeOutToAnExactLength)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "cc111.mid", velmora::test::loopMidi(LoopMarking::Controller111));
    writeText(dir / "markers.mid", velmora::test::loopMidi(LoopMarking::Markers));
    writeText(dir / "plain.mid", velmora::test::loopMidi(LoopMarking::None));
    writeText(dir / "empty-loop.mid", velmora::test::loopMidi(LoopMarking::EmptyLoop));
    // The order here is the order of the report's lines, which the checks below pick by index: 0
    // and 1 loop, 2 has no loop points, 3 is refused.
    writeText(dir / "list.txt",
              "cc111.mid -> cc111.wav\nmarkers.mid -> markers.mp3\nplain.mid -> plain.wav\n"
              "empty-loop.mid -> empty-loop.wav\n");
    const QStringList loops = {"--list", path(dir / "list.txt"), "--loops", "3", "--loudness", "off", "-j", "1"};

    // The plan goes to standard output and is read from planned.out; the real run reports to a
    // file, which leaves run.out to the terminal line checked further down.
    const auto planned = runConvert(loops + QStringList{"--dry-run", "--report", "-"}, dir);
    const auto run = runConvert(loops + QStringList{"--report", path(dir / "report.jsonl")}, dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("empty-loop.mid: the loop has no length (from its loopStart marker at 2.000 s to its "
                           "loopEnd at 2.000 s), so looping it would never end"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "empty-loop.wav"));

    std::ifstream in(dir / "report.jsonl");
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lines = reportLines(written);
    const auto plans = reportLines(planned.out);
    ASSERT_EQ(lines.size(), 4u) << written;
    ASSERT_EQ(plans.size(), 4u) << planned.out;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(lines[i]["target"].toString().toStdString());
        EXPECT_EQ(lines[i]["status"].toString(), "written");
        EXPECT_EQ(lines[i]["samples"].toInteger(), 22 * kRate);
        EXPECT_EQ(plans[i]["samples"].toInteger(), 22 * kRate);
        EXPECT_TRUE(lines[i]["warnings"].toArray().isEmpty());
    }
    // At 24 kHz an MP3 frame holds 576 samples, and 528000 is no multiple of that (916.67 frames),
    // so the count comes out exact only when the encoder's delay and padding are dropped on
    // decoding.
    EXPECT_EQ(codec::test::decodeMp3(dir / "markers.mp3").frames(), std::int64_t{22} * kRate);

    const QJsonObject plain = lines[2];
    EXPECT_EQ(plain["status"].toString(), "written");
    // With a tail the length is held to a range: 6 s is the intro and one pass of the loop, and a
    // second pass would already reach 2 + 4 + 4 = 10 s.
    EXPECT_GT(plain["samples"].toInteger(), 6 * kRate);  // once, with its tail
    EXPECT_LT(plain["samples"].toInteger(), 10 * kRate);
    const QJsonArray warnings = plain["warnings"].toArray();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].toObject()["kind"].toString(), "no-loop");
    EXPECT_EQ(warnings[0].toObject()["file"].toString().toStdString(), (dir / "plain.mid").string());
    // The whole array is compared, so the dry run must foresee the same warning, down to the file
    // it names.
    EXPECT_EQ(plans[2]["warnings"].toArray(), warnings);
    // The terminal line says it too.
    EXPECT_NE(run.out.find("plain.mid: no loop points (controller 111, or loopStart and loopEnd markers): played once"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(lines[3]["status"].toString(), "failed");
}

// Twice as fast, the looped song lasts (2 + 12) / 2 s, then the fade of
// real seconds; a song as written lasts half as long in the plan.
TEST(MusicOptions, TempoFactorTwoHalvesTheLength)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "game.mid", velmora::test::loopMidi(LoopMarking::Markers));
    const auto run = runConvert({"-o", "game.wav", "game.mid", "--tempo", "2", "--loops", "3", "--fade", "8",
                                 "--loudness", "off", "--report", "-"},
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 7 s of looped song and 8 s of fade. Were the fade sped up as well, the sum would be 7 + 4 =
    // 11 s.
    EXPECT_EQ(reportLines(run.out).at(0)["samples"].toInteger(), 15 * kRate);

    // The plans pass no --loops, so the song runs once: 8 s as written, 4 s at twice the tempo, 16
    // s at half. at(0) throws on an empty report, which fails the test without a check of the exit
    // code.
    const auto plan = [&](const QStringList& tempo) {
        const auto planned =
            runConvert(QStringList{"-o", "x.wav", "game.mid", "--dry-run", "--report", "-"} + tempo, dir);
        return reportLines(planned.out).at(0)["samples"].toInteger();
    };
    EXPECT_EQ(plan({}), 8 * kRate);
    EXPECT_EQ(plan({"--tempo", "2"}), 4 * kRate);
    EXPECT_EQ(plan({"--tempo", "0.5"}), 16 * kRate);
}

// Each joined song loses its own leading silence (1.5 s), and the
// chapters follow: 8 s each instead of 9.5 s.
TEST(MusicOptions, TrimStartDropsEachSongsLeadingSilenceAndTheChaptersFollow)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "late.mid", velmora::test::loopMidi(LoopMarking::Controller111, 1500));
    // The untrimmed run proves that the silence is there to lose; both write album.mp3, the second
    // over the first.
    for (const bool trim : {false, true}) {
        SCOPED_TRACE(trim);
        QStringList arguments = {"-o", "album.mp3", "late.mid", "late.mid", "--loops", "1", "--fade", "2"};
        if (trim)
            arguments << "--trim-start";
        const auto run = runConvert(arguments, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // One pass lasts 2 + 4 + 2 = 8 s with its intro and fade, plus the 1.5 s of silence when
        // it stays. If only the first song were trimmed, the second chapter would end at 17500
        // instead of 16000.
        const std::int64_t songMs = trim ? 8000 : 9500;
        const auto tag = codec::test::readTag(dir / "album.mp3");
        ASSERT_EQ(tag.chapters.size(), 2u);
        EXPECT_EQ(tag.chapters[0].startMs, 0);
        EXPECT_EQ(tag.chapters[0].endMs, songMs);
        EXPECT_EQ(tag.chapters[1].startMs, songMs);
        EXPECT_EQ(tag.chapters[1].endMs, 2 * songMs);
        EXPECT_EQ(tag.lengthMs, std::to_string(2 * songMs));
    }
}

// Transposed, the piano's stem changes and the drums' stem stays the same
// to the byte. (Looped once without a fade, both end on the same sample.)
TEST(MusicOptions, TransposeLeavesTheDrumsAlone)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "game.mid", velmora::test::loopMidi(LoopMarking::Controller111));
    for (const char* semitones : {"0", "7"}) {
        // Both runs pass --transpose, even for 0, so they differ in the amount alone. Loudness is
        // off because a gain measured from the sound could change with the piano's pitch and reach
        // the drums' bytes.
        const auto run = runConvert({"-o", QString("t%1.wav").arg(semitones), "game.mid", "--stems", "--loudness",
                                     "off", "--loops", "1", "--fade", "0", "--transpose", semitones},
                                    dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const auto stem = [&](const char* semitones, const char* name) {
        return codec::test::readFile(dir / (std::string("t") + semitones + ".wav.stems") / name);
    };
    // Two empty results would compare equal, so the drums must be there before the match below
    // means anything.
    ASSERT_FALSE(stem("0", "10-drums.wav").empty());
    EXPECT_TRUE(stem("0", "10-drums.wav") == stem("7", "10-drums.wav"));
    EXPECT_FALSE(stem("0", "01-acoustic-grand-piano.wav") == stem("7", "01-acoustic-grand-piano.wav"));
}

// Asking for the usual levels changes nothing, to the byte; less reverb
// or none changes the sound. (Looped once without a fade, every render
// ends on the same sample, whatever its reverb.)
TEST(MusicOptions, EffectLevelsScaleTheReverbAndChorus)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "game.mid", velmora::test::loopMidi(LoopMarking::Controller111));
    const auto convert = [&](const std::string& name, const QStringList& effects) {
        const auto run = runConvert(QStringList{"-o", QString::fromStdString(name), "game.mid", "--loudness", "off",
                                                "--loops", "1", "--fade", "0"}
                                        + effects,
                                    dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return codec::test::readFile(dir / name);
    };
    const auto usual = convert("usual.wav", {});
    EXPECT_TRUE(usual == convert("ones.wav", {"--reverb", "1", "--chorus", "1"}));
    const auto dry = convert("dry.wav", {"--dry"});
    // Three ways to ask for no effect must meet here: --dry, the word off and the level 0.
    EXPECT_TRUE(dry == convert("offs.wav", {"--reverb", "off", "--chorus", "0"}));
    // Equal sizes put the difference checked next in the samples themselves, not in the length of
    // the song.
    EXPECT_EQ(dry.size(), usual.size());
    EXPECT_FALSE(dry == usual);
    EXPECT_FALSE(convert("half.wav", {"--reverb", "0.5"}) == usual);
}

}
}
