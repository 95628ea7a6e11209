// --notes: beside each target TARGET.notes.csv, one row per note as it
// sounds in the target: onsets at the frame the sequencer sends the
// note-on, offsets where the synthesizer is told to release the note
// (pedals included), after loops, tempo, trim and joins.
#include "tests/cli/CommandKit.h"
#include "tests/cli/NoteFixtures.h"
#include "tests/codec/AudioCheck.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;

std::vector<int> loopMarker(const std::string& text)
{
    std::vector<int> bytes{0xFF, 0x06, static_cast<int>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Seconds into frames at 48 kHz.
std::int64_t at48k(double seconds)
{
    return std::llround(seconds * 48000);
}

constexpr int kRate = 48000;

struct Row {
    std::string stem;
    int channel, program, bank, isDrum, pitch, velocity;
    std::int64_t onset, offset;  // frames
};

// The rows of everyKindOfNote(), its stems named `piano`, `piano2`, `drums`;
// seconds divided by `speed`, moved by `shift` frames, at `rate`, the
// melodic keys moved by `transpose`.
struct RowsAs {
    double speed = 1;
    std::int64_t shift = 0;
    int rate = kRate;
    int transpose = 0;
};

std::vector<Row> everyKindOfNoteRows(const std::string& piano, const std::string& piano2, const std::string& drums,
                                     RowsAs as = {})
{
    const auto f = [&](double seconds) { return std::llround(seconds / as.speed * as.rate) + as.shift; };
    const int t = as.transpose;
    return {{piano, 1, 0, 0, 0, 60 + t, 100, f(0), f(1)},   {piano2, 2, 0, 8, 0, 48 + t, 60, f(0.25), f(1.75)},
            {piano, 1, 0, 0, 0, 64 + t, 90, f(0.5), f(2)},  {piano2, 2, 0, 8, 0, 50 + t, 61, f(0.75), f(1.25)},
            {drums, 10, 0, 0, 1, 36, 110, f(1.5), f(1.6)},  {piano, 1, 40, 0, 0, 67 + t, 80, f(2), f(2.5)},
            {piano, 1, 40, 0, 0, 72 + t, 70, f(3.5), f(4)}, {piano, 1, 40, 0, 0, 72 + t, 70, f(4), f(4.5)}};
}

// A loop from 1 s to 2 s: key 60 0-0.5 s before it; in it key 64 1-1.5 s
// and key 67 from 1.75 s, whose note-off lies past the loop's end.
std::string loopedNotes()
{
    return midiFile({{0, {0xC0, 0}},
                     {0, {0x90, 60, 100}},
                     {480, {0x80, 60, 0}},
                     {960, loopMarker("loopStart")},
                     {960, {0x90, 64, 90}},
                     {1440, {0x80, 64, 0}},
                     {1680, {0x90, 67, 80}},
                     {1920, loopMarker("loopEnd")},
                     {2400, {0x80, 67, 0}}},
                    2400);
}

std::string csvLine(const Row& r, int rate)
{
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.6f,%.6f", static_cast<double>(r.onset) / rate,
                  static_cast<double>(r.offset) / rate);
    std::ostringstream line;
    line << r.stem << ',' << r.channel << ',' << r.program << ',' << r.bank << ',' << r.isDrum << ',' << r.pitch << ','
         << r.velocity << ',' << seconds << ',' << r.onset << ',' << r.offset;
    return line.str();
}

const std::string kHeader =
    "stem,channel,program,bank,is_drum,pitch,velocity,onset_s,offset_s,onset_frame,offset_frame";

std::vector<std::string> expectedLines(const std::vector<Row>& rows, int rate = kRate)
{
    std::vector<std::string> lines{kHeader};
    for (const Row& row : rows)
        lines.push_back(csvLine(row, rate));
    return lines;
}

std::vector<std::string> linesOf(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::int64_t waveFrames(const fs::path& file)
{
    int bits = 0;
    return codec::test::readPcmWave(file, bits).frames();
}

QStringList wave48k(QStringList arguments)
{
    return QStringList{"--rate", "48000", "--loudness", "off", "-q"} + arguments;
}

TEST(Notes, RowsFollowPedalsProgramsTempoRestrikesAndStemsToTheFrame)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "notes.mid", everyKindOfNote());
    struct Case {
        const char* name;
        QStringList options;
        std::vector<Row> rows;
        int rate = kRate;
    };
    const Case cases[] = {
        {"plain", {}, everyKindOfNoteRows("plain.wav", "plain.wav", "plain.wav")},
        {"stems",
         {"--stems"},
         everyKindOfNoteRows("01-acoustic-grand-piano.wav", "02-acoustic-grand-piano.wav", "10-drums.wav")},
        {"faster", {"--tempo", "2"}, everyKindOfNoteRows("faster.wav", "faster.wav", "faster.wav", {.speed = 2})},
        {"transposed",
         {"--transpose", "-3"},
         everyKindOfNoteRows("transposed.wav", "transposed.wav", "transposed.wav", {.transpose = -3})},
        // Rendered at 24 kHz, three times the target's rate: frames are the target's.
        {"low", {"--rate", "8000"}, everyKindOfNoteRows("low.wav", "low.wav", "low.wav", {.rate = 8000}), 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / (std::string(c.name) + ".wav");
        const auto result = runConvert(wave48k(c.options
                                               + QStringList{"--notes", "-o", QString::fromStdString(target.string()),
                                                             QString::fromStdString((dir / "notes.mid").string())}));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(linesOf(dir / (std::string(c.name) + ".wav.notes.csv")), expectedLines(c.rows, c.rate));
    }
}

TEST(Notes, LoopsJoinsAndTrimmedStartsAreInTheTargetsTime)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "notes.mid", everyKindOfNote());
    writeText(dir / "loop.mid", loopedNotes());
    const auto convert = [&](const std::string& name, QStringList arguments) {
        const auto result = runConvert(
            wave48k(QStringList{"--notes", "-o", QString::fromStdString((dir / name).string())} + arguments));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return linesOf(dir / (name + ".notes.csv"));
    };
    const auto file = [&](const char* name) { return QString::fromStdString((dir / name).string()); };

    // Twice round the loop, then once more fading out over 1 s: the note
    // whose note-off lies past the loop's end is released at each jump
    // back, and the last where the song ends, at 4 s.
    const std::string l = "looped.wav";
    EXPECT_EQ(convert(l, {"--loops", "2", "--fade", "1", file("loop.mid")}),
              expectedLines({{l, 1, 0, 0, 0, 60, 100, at48k(0), at48k(0.5)},
                             {l, 1, 0, 0, 0, 64, 90, at48k(1), at48k(1.5)},
                             {l, 1, 0, 0, 0, 67, 80, at48k(1.75), at48k(2)},
                             {l, 1, 0, 0, 0, 64, 90, at48k(2), at48k(2.5)},
                             {l, 1, 0, 0, 0, 67, 80, at48k(2.75), at48k(3)},
                             {l, 1, 0, 0, 0, 64, 90, at48k(3), at48k(3.5)},
                             {l, 1, 0, 0, 0, 67, 80, at48k(3.75), at48k(4)}}));

    // Joined: the second song's rows start where the first song, tail and
    // all, ends in the target: as long as the first converted alone.
    convert("first.wav", {file("loop.mid")});
    const std::int64_t first = waveFrames(dir / "first.wav");
    EXPECT_GT(first, at48k(2.5));
    const std::string j = "joined.wav";
    std::vector<Row> joined{{j, 1, 0, 0, 0, 60, 100, at48k(0), at48k(0.5)},
                            {j, 1, 0, 0, 0, 64, 90, at48k(1), at48k(1.5)},
                            {j, 1, 0, 0, 0, 67, 80, at48k(1.75), at48k(2.5)}};
    for (const Row& row : everyKindOfNoteRows(j, j, j, {.shift = first}))
        joined.push_back(row);
    EXPECT_EQ(convert(j, {file("loop.mid"), file("notes.mid")}), expectedLines(joined));

    // The silence before the first note left out: the rows move with it.
    std::vector<Message> late{{0, {0xC0, 0}}, {1440, {0x90, 60, 100}}, {1920, {0x80, 60, 0}}};
    writeText(dir / "late.mid", midiFile(late, 1920));
    const std::string t = "trimmed.wav";
    EXPECT_EQ(convert(t, {"--trim-start", file("late.mid")}),
              expectedLines({{t, 1, 0, 0, 0, 60, 100, at48k(0), at48k(0.5)}}));
}

// Each onset heard where its row says: drums struck at frames that fall
// anywhere in the synthesizer's 64-frame blocks, the sound decoded from the
// target (24 bits, no reverb, silent between the hits). FluidSynth starts
// what it is sent at its next 64-frame block, up to 63 frames later, and a
// voice's first frame is silent: the sound begins within 64 frames after
// the row's onset, never before it.
TEST(Notes, EachDrumIsHeardWithinABlockAfterItsOnsetFrame)
{
    const auto dir = velmora::test::scratchDir();
    std::vector<Message> hits{{0, {0xC9, 0}}};
    int tick = 137;
    for (int i = 0; i < 8; ++i, tick += 1000 + 13 * i) {
        hits.push_back({tick, {0x99, 37, 127}});
        hits.push_back({tick + 100, {0x89, 37, 0}});
    }
    writeText(dir / "hits.mid", midiFile(hits, tick));
    const auto result = runConvert(
        wave48k({"--dry", "--bits", "24", "--notes", "-o", QString::fromStdString((dir / "hits.wav").string()),
                 QString::fromStdString((dir / "hits.mid").string())}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int bits = 0;
    const auto audio = codec::test::readPcmWave(dir / "hits.wav", bits);
    const auto lines = linesOf(dir / "hits.wav.notes.csv");
    ASSERT_EQ(lines.size(), 9u);
    const auto loud = [&](std::int64_t frame) {
        const auto i = static_cast<std::size_t>(frame) * 2;
        // Any sound at all: how loud a hit's first frames come out follows
        // the target's gain, which is not what this holds.
        return audio.samples[i] != 0.0f || audio.samples[i + 1] != 0.0f;
    };
    std::set<std::int64_t> phases;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::istringstream fields(lines[i]);
        std::string field;
        for (int f = 0; f < 10; ++f)  // to onset_frame
            std::getline(fields, field, ',');
        const std::int64_t onset = std::stoll(field);
        phases.insert(onset % 64);
        ASSERT_LT(onset + 64, audio.frames());
        ASSERT_GE(onset, 2000);
        std::int64_t heard = std::max<std::int64_t>(onset - 2000, 0);
        while (heard <= onset + 64 && !loud(heard))
            ++heard;
        EXPECT_GE(heard, onset) << "sound before the onset";
        EXPECT_LE(heard, onset + 64) << "no sound within a block after the onset";
    }
    // Not all at one place in a block: the rows are not rounded to blocks.
    EXPECT_GT(phases.size(), 4u);
}

// A note let go 450 s after it starts, long after its sound died away:
// the song is cut 10 s into the silence, and the note's row ends there, as
// the audio does, not at its note-off.
TEST(Notes, ANoteStillSoundingWhereASilenceIsCutEndsThere)
{
    const auto dir = velmora::test::scratchDir();
    std::vector<Message> held{{0, {0xC0, 0}}};
    for (int key = 60; key < 68; ++key) {
        held.push_back({(key - 60) * 240, {0x90, key, 100}});
        held.push_back({(key - 59) * 240, {0x80, key, 64}});
    }
    held.push_back({1920, {0x90, 48, 100}});
    held.push_back({1920 + 450 * 960, {0x80, 48, 0}});
    writeText(dir / "held.mid", midiFile(held, 1920 + 450 * 960));
    const auto result = runConvert(wave48k({"--notes", "-o", QString::fromStdString((dir / "held.wav").string()),
                                            QString::fromStdString((dir / "held.mid").string())}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = linesOf(dir / "held.wav.notes.csv");
    ASSERT_EQ(lines.size(), 10u);
    const std::string prefix = "held.wav,1,0,0,0,48,100,2.000000,";
    ASSERT_EQ(lines.back().rfind(prefix, 0), 0u) << lines.back();
    const std::int64_t offset = std::stoll(lines.back().substr(lines.back().rfind(',') + 1));

    int bits = 0;
    const auto audio = codec::test::readPcmWave(dir / "held.wav", bits);
    ASSERT_LT(offset, audio.frames());
    // Quiet as the song's end reads it (engine::Sequencer::kTailQuietLevel),
    // here at the target's level: the target gets no gain with --loudness off.
    constexpr float kQuietAtTheStartUpLevel = 0.0002f;
    std::int64_t lastHeard = offset - 1;
    while (lastHeard > 0
           && std::max(std::fabs(audio.samples[2 * static_cast<std::size_t>(lastHeard)]),
                       std::fabs(audio.samples[2 * static_cast<std::size_t>(lastHeard) + 1]))
               < kQuietAtTheStartUpLevel)
        --lastHeard;
    // The cut comes at the first block boundary 10 s into the quiet.
    EXPECT_GE(offset - lastHeard, at48k(10));
    EXPECT_LE(offset - lastHeard, at48k(10) + 256);
}

// A target whose name is there has its notes: a run that cannot write
// them (a folder where they go, as if the run had been killed there)
// leaves no target; --skip-existing then converts it with them, and
// converts again a target made before without them.
TEST(Notes, AreInPlaceBeforeTheTargetSoSkipExistingNeverLeavesThemOut)
{
    const struct {
        const char* what;
        QStringList loudness;
    } cases[] = {
        {"at a level", {"--loudness", "off"}},
        {"normalised", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = velmora::test::scratchDir();
        const fs::path target = dir / "song.flac";
        const fs::path notes = dir / "song.flac.notes.csv";
        const QStringList plain =
            QStringList{"-q", "-o", QString::fromStdString(target.string()), QString::fromStdString(realMidi(kScale))}
            + c.loudness;
        const QStringList withNotes = plain + QStringList{"--notes"};

        fs::create_directory(notes);
        const auto stopped = runConvert(withNotes);
        EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
        EXPECT_NE(stopped.err.find(notes.string()), std::string::npos) << stopped.err;
        EXPECT_FALSE(fs::exists(target)) << "a target without its notes";
        fs::remove(notes);

        const auto completed = runConvert(withNotes + QStringList{"--skip-existing"});
        ASSERT_EQ(completed.exitCode, 0) << completed.err;
        EXPECT_TRUE(fs::exists(target));
        EXPECT_EQ(linesOf(notes).size(), 9u);  // the header and the scale's eight notes

        // Made without notes, then asked for them: converted again.
        fs::remove(notes);
        fs::remove(target);
        ASSERT_EQ(runConvert(plain).exitCode, 0);
        ASSERT_FALSE(fs::exists(notes));
        const auto again = runConvert(withNotes + QStringList{"--skip-existing", "--report", "-"});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_NE(again.out.find("\"status\":\"written\""), std::string::npos) << again.out;
        EXPECT_EQ(linesOf(notes).size(), 9u);
        const auto skipped = runConvert(withNotes + QStringList{"--skip-existing", "--report", "-"});
        EXPECT_NE(skipped.out.find("\"status\":\"skipped\""), std::string::npos) << skipped.out;
    }
}

}
}
