/*
 * Runs the converter on lists and on command line sources, then checks the files it leaves, the
 * lines it prints and its exit status. Each test works in a scratch folder, writes a list there,
 * runs the converter and reads the results back with the decoders and tag readers of the codec
 * tests. Printed lines are split at tabs and their first field, the target's path, ties them to
 * the files on disk. Between them the tests cover joining, chapters, failures, shards, skipping, a
 * closed output pipe and equal bytes for any job count.
 */
#include "tests/cli/CommandKit.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/TagCheck.h"
#include "tests/support/TestPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Fields of a target's line: path, length, then loudness, peak, warnings.
std::vector<std::string> fields(const std::string& line)
{
    // Cuts at each tab and then adds what follows the last one, so there is one field more than
    // there are tabs: a line with one tab gives path and length. Empty fields are kept, and a line
    // without tabs comes back whole.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        out.push_back(line.substr(start, tab - start));
    out.push_back(line.substr(start));
    return out;
}

// Minutes, a colon, then seconds that may have a fraction: "1:02.5" gives 1 * 60 + 2.5 = 62.5. The
// text must hold a colon.
double parseLength(const std::string& text)
{
    const auto colon = text.find(':');
    return std::stod(text.substr(0, colon)) * 60 + std::stod(text.substr(colon + 1));
}

TEST(ConvertList, JoinsConsecutiveLinesIntoOneTargetHoldingEachSongWhole)
{
    const auto dir = velmora::test::scratchDir();
    // Targets relative to the list's folder, in a folder not made yet.
    writeText(dir / "list.txt",
              "# two songs joined, then each alone\n" + realMidi(kScale) + " -> out/joined.mp3\n" + realMidi(kUnicode)
                  + " -> out/joined.mp3\n\n" + realMidi(kScale) + " -> out/scale.mp3\n" + realMidi(kUnicode)
                  + " -> out/unicode.mp3\n");
    // The working directory is deliberately not the list's folder, so targets resolved against the
    // wrong one would not be found under dir below.
    const auto run = runConvert({"--list", q(dir / "list.txt"), "-j", "2"}, fs::temp_directory_path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::map<fs::path, double> printed;
    for (const auto& line : run.outLines()) {
        const auto f = fields(line);
        // Guards the fields read by index below; a line without loudness figures has only two.
        ASSERT_GE(f.size(), 4u) << line;
        printed[f[0]] = parseLength(f[1]);
        // Both units are five characters long with their leading space, so the last five
        // characters are the whole unit.
        EXPECT_EQ(f[2].substr(f[2].size() - 5), " LUFS") << line;
        EXPECT_EQ(f[3].substr(f[3].size() - 5), " dBTP") << line;
    }
    ASSERT_EQ(printed.size(), 3u) << run.out;

    std::map<std::string, double> decoded;
    for (const char* name : {"joined", "scale", "unicode"}) {
        const auto file = dir / "out" / (std::string(name) + ".mp3");
        ASSERT_TRUE(fs::exists(file)) << file;
        decoded[name] = decodedSeconds(file);
        // Checked before printed is indexed, as indexing a map with an absent key would quietly
        // add a length of 0.
        ASSERT_TRUE(printed.count(file)) << file << " not in\n" << run.out;
        EXPECT_NEAR(printed[file], decoded[name], 0.0015) << name;
    }
    // Each song to its last event at least; the joined target is the two
    // recordings end to end, with nothing lost or added at the join.
    EXPECT_GE(decoded["scale"], 4.0);
    EXPECT_GE(decoded["unicode"], 2.4);
    // (A song's tail ends where its reverb falls under -60 dBFS, which moves
    // by a block or two with what the synthesizer played before it.)
    EXPECT_NEAR(decoded["joined"], decoded["scale"] + decoded["unicode"], 0.003 + 0.012);
}

TEST(ConvertList, JoinedTargetsGetAChapterPerSongWithOrWithoutNormalising)
{
    // Runs once with loudness at its default and once with it off; the tag and the chapters must
    // come out right either way.
    for (const QStringList& loudness : {QStringList{}, QStringList{"--loudness", "off"}}) {
        SCOPED_TRACE(loudness.join(" ").toStdString());
        const auto dir = velmora::test::scratchDir();
        const auto target = dir / "album.mp3";
        const auto run =
            runConvert(QStringList{"-o", q(target), q(realMidi(kScale)), q(realMidi(kUnicode))} + loudness);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto tag = codec::test::readTag(target);
        EXPECT_EQ(tag.version, 4);
        // The title is the target's file name without its extension, as no other was given.
        EXPECT_EQ(tag.title, "album");
        // The tag's length is in whole milliseconds, so the decoded length is rounded to the same
        // unit before the exact comparison.
        const auto lengthMs = std::llround(decodedSeconds(target) * 1000);
        EXPECT_EQ(tag.lengthMs, std::to_string(lengthMs));
        ASSERT_EQ(tag.chapters.size(), 2u);
        // This title is not the source's file name, while the next one is its file name without
        // the extension, so both kinds of chapter title are seen.
        EXPECT_EQ(tag.chapters[0].title, "C Major Scale Test");
        EXPECT_EQ(tag.chapters[1].title, "fluidsynth__ⓉⒺⓈⓉ");
        EXPECT_EQ(tag.chapters[0].startMs, 0);
        // The second song starts where the first one's whole ending stops.
        EXPECT_GE(tag.chapters[1].startMs, 4000);
        // The second song needs at least its own 2.4 s, so it must start more than 2400 ms before
        // the end.
        EXPECT_LT(tag.chapters[1].startMs, lengthMs - 2400);
        // The chapters leave no gap: one ends on the millisecond where the next begins, and the
        // last ends with the file.
        EXPECT_EQ(tag.chapters[0].endMs, tag.chapters[1].startMs);
        EXPECT_EQ(tag.chapters[1].endMs, lengthMs);
        // A second reader of the file must find the same chapters as the tag reader did.
        EXPECT_EQ(codec::test::probe(target).chapters, tag.chapters);
    }
}

TEST(ConvertList, OutputAndSourcesOnTheCommandLineAreTakenFromTheCurrentFolder)
{
    const auto dir = velmora::test::scratchDir();
    // Copied under short names so that the sources can be given relative to the working directory,
    // like the targets.
    fs::copy_file(realMidi(kScale), dir / "a.mid");
    fs::copy_file(realMidi(kUnicode), dir / "b.mid");
    // The folder sub does not exist yet, and the options follow the sources. The run after this
    // one writes the same options in their long form with an equals sign.
    const auto both = runConvert({"-o", "sub/both.mp3", "a.mid", "b.mid", "-f", "4", "--loudness", "off"}, dir);
    ASSERT_EQ(both.exitCode, 0) << both.err;
    const auto one = runConvert({"-o", "one.mp3", "a.mid", "--format=4", "--loudness=off"}, dir);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(both.outLines().size(), 1u);
    EXPECT_EQ(fields(both.outLines()[0]).size(), 2u) << "no loudness figures when it is off: " << both.out;
    const auto decoded = codec::test::decodeMp3(dir / "sub/both.mp3");
    EXPECT_EQ(decoded.channels, 1);  // format 4 is mono
    EXPECT_EQ(decoded.rate, 24000);
    // Joining adds the whole second song, whose events last 2.4 s, to the length of the first
    // alone.
    EXPECT_GT(decodedSeconds(dir / "sub/both.mp3"), decodedSeconds(dir / "one.mp3") + 2.4);
}

TEST(ConvertList, ABrokenMidiFileFailsOnlyItsTargetsAndIsNamed)
{
    const auto dir = velmora::test::scratchDir();
    const auto broken = velmora::test::midiFile("malformed/jazzsoft__test-not-a-midi-file.mid").string();
    const auto silent = velmora::test::midiFile("malformed/jazzsoft__test-empty.mid").string();
    // Seven lines make six targets. The joined one has a good song first and a broken one second,
    // and must fail as a whole. good2.mp3 comes last, so with a single job it is written only if
    // the run carries on past the failures.
    writeText(dir / "list.txt",
              realMidi(kScale) + " -> good1.mp3\n" + broken + " -> bad.mp3\n" + silent + " -> silent.mp3\n"
                  + realMidi(kTiny) + " -> joined.mp3\n" + broken + " -> joined.mp3\n" + dir.string()
                  + "/missing.mid -> missing.mp3\n" + realMidi(kUnicode) + " -> good2.mp3\n");
    const auto run = runConvert({"--list", q(dir / "list.txt"), "-j", "1", "--loudness", "off"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(fs::exists(dir / "good1.mp3"));
    EXPECT_TRUE(fs::exists(dir / "good2.mp3"));
    EXPECT_EQ(run.outLines().size(), 2u) << run.out;
    const std::pair<const char*, std::string> failures[] = {
        {"bad.mp3", broken + ": not a MIDI file"},
        {"silent.mp3", silent + ": no notes to play"},
        {"joined.mp3", broken + ": not a MIDI file"},
        {"missing.mp3", "missing.mid"},
    };
    for (const auto& [failed, reason] : failures) {
        EXPECT_FALSE(fs::exists(dir / failed)) << failed;
        const std::string target = (dir / failed).string();
        const auto at = run.err.find(target);
        // Must hold before the message is cut out, since substr throws when it starts at npos.
        ASSERT_NE(at, std::string::npos) << failed << " not named in\n" << run.err;
        // From the target's path to the end of that line only, so a reason given for another
        // target cannot satisfy the check.
        const auto line = run.err.substr(at, run.err.find('\n', at) - at);
        EXPECT_NE(line.find(reason), std::string::npos) << line;
    }
    // Nothing is left behind beside the targets.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 3u);  // the list and the two targets
}

TEST(ConvertList, ThreeShardsAsThreeProcessesWriteEveryTargetExactlyOnce)
{
    const auto dir = velmora::test::scratchDir();
    constexpr int kTargets = 12;
    std::string list;
    for (int t = 0; t < kTargets; ++t)
        list += realMidi(kTiny) + " -> t" + std::to_string(t) + ".mp3\n";
    writeText(dir / "list.txt", list);

    std::vector<std::unique_ptr<QProcess>> shards;
    for (int k = 1; k <= 3; ++k) {
        shards.push_back(std::make_unique<QProcess>());
        // Started directly because runConvert waits for the end of its process, which would run
        // the shards one after another instead of side by side.
        shards.back()->start(QStringLiteral(VELMORA_CONVERT),
                             {"--list", q(dir / "list.txt"), "--shard", QString("%1/3").arg(k), "-j", "1", "--loudness",
                              "off", "--soundfont", kSoundFont});
    }
    std::map<std::string, int> written;
    int busyShards = 0;
    for (auto& shard : shards) {
        ASSERT_TRUE(shard->waitForFinished(120'000));
        EXPECT_EQ(shard->exitCode(), 0) << shard->readAllStandardError().toStdString();
        // Used only for its splitting of output into lines.
        CommandResult result;
        result.out = shard->readAllStandardOutput().toStdString();
        busyShards += result.outLines().empty() ? 0 : 1;
        for (const auto& line : result.outLines())
            ++written[fields(line)[0]];
    }
    // The split need not be even, and one shard of the three may get nothing, but a single shard
    // doing all the work fails.
    EXPECT_GE(busyShards, 2);
    // Twelve different names mean that no target was missed; a count of 1 for each, checked below,
    // means that no two shards wrote the same one.
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kTargets));
    for (const auto& [target, times] : written) {
        EXPECT_EQ(times, 1) << target;
        EXPECT_TRUE(fs::exists(target)) << target;
    }
}

TEST(ConvertList, SkipExistingLeavesCompleteTargetsAlone)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "list.txt",
              realMidi(kTiny) + " -> kept.mp3\n" + realMidi(kTiny) + " -> emptied.mp3\n" + realMidi(kTiny)
                  + " -> removed.mp3\n");
    // The first run has the option too, but finds no targets to skip and writes all three.
    const QStringList args{"--list", q(dir / "list.txt"), "--loudness", "off", "--skip-existing", "-j", "1"};
    ASSERT_EQ(runConvert(args).exitCode, 0);

    struct stat before { };
    ASSERT_EQ(::stat((dir / "kept.mp3").c_str(), &before), 0);
    // An empty file exists but is not a complete target, so the next run has to write it again
    // just as it does the removed one.
    fs::resize_file(dir / "emptied.mp3", 0);
    fs::remove(dir / "removed.mp3");

    const auto again = runConvert(args);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const auto lines = again.outLines();
    ASSERT_EQ(lines.size(), 2u) << again.out;
    // Comparing both paths in one string also checks their order, which is the list's because
    // there is one job.
    EXPECT_EQ(fields(lines[0])[0] + fields(lines[1])[0],
              (dir / "emptied.mp3").string() + (dir / "removed.mp3").string());
    EXPECT_NE(again.err.find("1 existing target skipped"), std::string::npos) << again.err;
    struct stat after { };
    ASSERT_EQ(::stat((dir / "kept.mp3").c_str(), &after), 0);
    // A rewrite would have renamed a new file over it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GT(fs::file_size(dir / "emptied.mp3"), 0u);

    // Without the option every target is written again.
    const auto all = runConvert({"--list", q(dir / "list.txt"), "--loudness", "off", "-q"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.out, "");  // quiet
    // The old file keeps its inode until the new one is renamed over it, so a rewritten target
    // must have a different one.
    ASSERT_EQ(::stat((dir / "kept.mp3").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
}

TEST(ConvertList, AReaderThatGoesAwayDoesNotStopTheConversions)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "list.txt",
              realMidi(kTiny) + " -> 1.mp3\n" + realMidi(kTiny) + " -> 2.mp3\n" + realMidi(kTiny) + " -> 3.mp3\n");
    QProcess shell;
    // `true` reads nothing and exits: the converter's lines go to a closed pipe.
    shell.start("/bin/sh",
                {"-c",
                 QString("'%1' --soundfont '%2' --loudness off -j 1 --list '%3' | true")
                     .arg(VELMORA_CONVERT, kSoundFont, q(dir / "list.txt"))});
    // The shell's status is that of `true` and says nothing about the converter, so the files are
    // the evidence. By default a write to a closed pipe ends a process by signal, which would
    // leave the later targets unwritten.
    ASSERT_TRUE(shell.waitForFinished(60'000));
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// A target is the same bytes however many jobs the run has and however many
// cores sit idle when it is encoded: three targets on four jobs leave a core
// idle from the start, which one job never has. Normalised MP3s long enough
// to be encoded in two halves, FLAC, and targets at a level.
TEST(ConvertList, EveryTargetIsTheSameBytesWhateverTheJobCount)
{
    const auto dir = velmora::test::scratchDir();
    const std::string band = velmora::test::midiFile("ensemble/openmsx__city_blues_redfarn.mid").string();
    // Four lines for three targets, all placed in the given folder: one joined from two songs, and
    // the long piece once as MP3 and once as FLAC.
    const auto list = [&](const std::string& folder) {
        return realMidi("jazzsoft__test-karaoke-kar.mid") + " -> " + folder + "/joined.mp3\n"
            + realMidi("jazzsoft__test-2-tracks-type-2.mid") + " -> " + folder + "/joined.mp3\n" + band + " -> "
            + folder + "/band.mp3\n" + band + " -> " + folder + "/band.flac\n";
    };
    for (const QStringList& options : {QStringList{}, QStringList{"--loudness", "off", "--level", "200"}}) {
        SCOPED_TRACE(options.join(" ").toStdString());
        // Begun afresh for each set of options, as only runs that differ in nothing but the job
        // count are to be compared.
        std::map<std::string, std::vector<std::uint8_t>> first;
        for (const char* jobs : {"1", "4"}) {
            // The options and the job count make up the folder's name, "1" and "4" in the first
            // round, so no run writes over another's files.
            const fs::path folder = dir / (options.join("").toStdString() + jobs);
            // The temporary stream is closed at the end of this statement, so the list is complete
            // on disk before the converter reads it.
            std::ofstream(dir / "list.txt") << list(folder.string());
            const auto run = runConvert(QStringList{"--list", q(dir / "list.txt"), "-q", "-j", jobs} + options);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            for (const char* name : {"joined.mp3", "band.mp3", "band.flac"}) {
                const auto bytes = codec::test::readFile(folder / name);
                // Two empty files would be equal too and would pass the comparison for nothing.
                ASSERT_FALSE(bytes.empty()) << name;
                // The run with one job comes first and sets the bytes that the run with four is
                // held to. The comparison yields a plain bool, so a failure prints the name and
                // not two whole files.
                if (first.count(name) == 0)
                    first[name] = bytes;
                else
                    EXPECT_TRUE(bytes == first[name]) << name << " differs between -j 1 and -j " << jobs;
            }
        }
    }
}

}
}
