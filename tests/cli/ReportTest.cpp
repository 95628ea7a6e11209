/*
 * Runs the converter on lists and on a single song, and checks the JSON lines that --report writes
 * about each target. Each test fills a scratch folder with inputs, starts the converter through
 * runConvert and takes the report from its standard output or from a file. readReport parses that
 * text, checks the set of fields of each line and returns the lines keyed by target, so the tests
 * look results up by full path. What the report says is then compared with the files on disk, with
 * the decoded audio or with known lengths.
 */
#include "tests/cli/CommandKit.h"
#include "tests/codec/AudioCheck.h"
#include "tests/support/DamagedMidi.h"
#include "tests/support/TestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;

// Every line has every field, whatever happened.
const QStringList kFields = {"status",         "target",       "sources",         "codec",       "rate",
                             "channels",       "bitrate_kbps", "samples",         "seconds",     "integrated_lufs",
                             "true_peak_dbtp", "gain_db",      "soundfont",       "warnings",    "reason",
                             "failure",        "seed",         "track_soundfont", "stem_choices"};

// The report's lines by target ("" for a line of the list with none).
std::map<std::string, QJsonObject> readReport(const std::string& text)
{
    // A later line with the same target replaces the earlier one, so the size checks of the
    // callers count distinct targets, not lines.
    std::map<std::string, QJsonObject> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        QJsonParseError error;
        // Text that does not parse gives a null document, whose object is empty. The failure is
        // recorded and reading goes on, with the empty object stored under "".
        const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        const QJsonObject object = document.object();
        // The equal count and the loop below prove together that the keys are just kFields: with
        // all the names present, an unknown extra key would make the count too large.
        EXPECT_EQ(object.keys().size(), kFields.size()) << line;
        for (const auto& field : kFields)
            EXPECT_TRUE(object.contains(field)) << field.toStdString() << " missing in " << line;
        lines[object["target"].toString().toStdString()] = object;
    }
    return lines;
}

// Six list lines make five report lines, because the first two share the target joined.mp3 and are
// joined into one file.
TEST(Report, EveryTargetOfTheRunGetsALineWrittenSkippedOrFailed)
{
    const auto dir = velmora::test::scratchDir();
    // The text is no MP3, yet the target is expected to come back as skipped.
    writeText(dir / "kept.mp3", "complete already");
    // The list from standard input, paths relative to the current folder.
    const std::string list = realMidi(kTiny) + " -> joined.mp3\n" + realMidi(kUnicode) + " -> joined.mp3\n"
        + realMidi(kTiny) + " -> kept.mp3\n" + "missing.mid -> broken.mp3\n" + realMidi(kScale) + " -> long.mp3\n"
        + "no arrow here\n";
    // The "-" after --list reads the list from standard input, and the one after --report puts the
    // report on standard output, so run.out can be parsed as a whole.
    const auto run = runConvert({"--list", "-", "--report", "-", "--skip-existing", "--max-length", "3s"}, dir, list);
    // One failed target is enough for exit code 1, though joined.mp3 is written in the same run.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto report = readReport(run.out);
    ASSERT_EQ(report.size(), 5u) << run.out;

    // The list names the target relatively, but the report is keyed by the full path under the
    // run's folder.
    const QJsonObject joined = report.at((dir / "joined.mp3").string());
    EXPECT_EQ(joined["status"].toString(), "written");
    EXPECT_EQ(joined["sources"].toArray().size(), 2);
    EXPECT_EQ(joined["codec"].toString(), "mp3");
    EXPECT_EQ(joined["rate"].toInt(), 24000);
    EXPECT_EQ(joined["channels"].toInt(), 2);
    const auto decoded = codec::test::decodeMp3(dir / "joined.mp3");
    // The samples field counts frames, so a stereo pair counts once. At 24000 Hz, 48000 frames
    // would be reported as 2 seconds.
    EXPECT_EQ(joined["samples"].toInteger(), decoded.frames());
    EXPECT_NEAR(joined["seconds"].toDouble(), static_cast<double>(decoded.frames()) / decoded.rate, 0.001);
    // No --loudness is given, so this pins the default: -16 LUFS within half a unit, with a true
    // peak of at most -1 dBTP.
    EXPECT_NEAR(joined["integrated_lufs"].toDouble(), -16.0, 0.5);
    EXPECT_LE(joined["true_peak_dbtp"].toDouble(), -1.0);
    EXPECT_TRUE(joined["gain_db"].isDouble());
    const QJsonObject soundFont = joined["soundfont"].toObject();
    EXPECT_EQ(soundFont["path"].toString().toStdString(), kSoundFont);
    EXPECT_EQ(soundFont["bytes"].toInteger(), static_cast<qint64>(fs::file_size(kSoundFont)));
    // The final Z marks the time as UTC in ISO 8601.
    EXPECT_TRUE(soundFont["modified"].toString().endsWith('Z'));
    EXPECT_TRUE(joined["reason"].isNull());
    EXPECT_TRUE(joined["failure"].isNull());
    // One SoundFont for everything, chosen by no seed: each channel that
    // plays is recorded with it, at no gain of its own.
    EXPECT_TRUE(joined["seed"].isNull());
    EXPECT_EQ(joined["track_soundfont"].toString().toStdString(), kSoundFont);
    const QJsonArray choices = joined["stem_choices"].toArray();
    ASSERT_FALSE(choices.isEmpty());
    // Starting from 0 and asking for a strictly greater channel each time keeps the channels at 1
    // or above, in ascending order and without duplicates.
    int previous = 0;
    for (const auto& value : choices) {
        const QJsonObject choice = value.toObject();
        EXPECT_GT(choice["channel"].toInt(), previous);
        previous = choice["channel"].toInt();
        EXPECT_LE(previous, 16);
        EXPECT_EQ(choice["soundfont"].toString().toStdString(), kSoundFont);
        EXPECT_EQ(choice["gain_db"].toDouble(), 0.0);
    }

    EXPECT_EQ(report.at((dir / "kept.mp3").string())["status"].toString(), "skipped");

    // A failed target still has all fields: what was never produced is null. toArray gives an
    // empty array for null too, so the check of stem_choices accepts either.
    const QJsonObject broken = report.at((dir / "broken.mp3").string());
    EXPECT_EQ(broken["status"].toString(), "failed");
    EXPECT_TRUE(broken["samples"].isNull());
    EXPECT_TRUE(broken["track_soundfont"].isNull());
    EXPECT_TRUE(broken["stem_choices"].toArray().isEmpty());
    EXPECT_TRUE(broken["reason"].toString().contains("missing.mid")) << broken["reason"].toString().toStdString();
    EXPECT_EQ(broken["failure"].toString(), "unreadable");

    const QJsonObject tooLong = report.at((dir / "long.mp3").string());
    EXPECT_EQ(tooLong["status"].toString(), "failed");
    // The limit given as 3s is spelled back as minutes and seconds, 0:03.
    EXPECT_TRUE(tooLong["reason"].toString().contains("0:04 long, longer than the 0:03 allowed"))
        << tooLong["reason"].toString().toStdString();
    EXPECT_FALSE(fs::exists(dir / "long.mp3"));
    EXPECT_EQ(tooLong["failure"].toString(), "too-long");

    // A list line without an arrow has no target, hence the empty key. Its reason gives the place
    // in the list counted from 1, here the sixth line.
    EXPECT_EQ(report.at("")["status"].toString(), "failed");
    EXPECT_TRUE(report.at("")["reason"].toString().startsWith("standard input:6: "));
    EXPECT_EQ(report.at("")["failure"].toString(), "list");
}

TEST(Report, ADryRunRendersNothingAndReportsEachTargetsLength)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "list.txt",
              realMidi(kScale) + " -> a.mp3\n" + realMidi(kTiny) + " -> a.mp3\n" + realMidi(kUnicode) + " -> b.mp3\n"
                  + "missing.mid -> c.mp3\n");
    // No folder is passed to runConvert here, yet the relative targets are looked up under dir,
    // where the list lies.
    const auto run = runConvert({"--list", QString::fromStdString((dir / "list.txt").string()), "--dry-run", "--report",
                                 QString::fromStdString((dir / "report.jsonl").string()), "-f", "4"});
    // The missing source is found without rendering, so a dry run also ends with exit code 1.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::ifstream in(dir / "report.jsonl");
    std::stringstream text;
    text << in.rdbuf();
    const auto report = readReport(text.str());
    ASSERT_EQ(report.size(), 3u) << text.str();
    const QJsonObject a = report.at((dir / "a.mp3").string());
    EXPECT_EQ(a["status"].toString(), "planned");
    // Two songs go into a.mp3, and their lengths simply add up to 4.16 s. The tolerance of 0.01
    // leaves no room for a pause between them.
    EXPECT_NEAR(a["seconds"].toDouble(), 4.0 + 0.16, 0.01);
    EXPECT_EQ(a["channels"].toInt(), 1);
    // The planned sample count must agree with the planned length: 4.16 s at 24000 Hz is 99840
    // samples.
    EXPECT_NEAR(static_cast<double>(a["samples"].toInteger()) / 24000, a["seconds"].toDouble(), 0.001);
    EXPECT_NEAR(report.at((dir / "b.mp3").string())["seconds"].toDouble(), 2.4, 0.01);
    EXPECT_EQ(report.at((dir / "c.mp3").string())["status"].toString(), "failed");
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        EXPECT_FALSE(fs::exists(dir / name)) << name;
}

// A file the reader gets past damage in, whose reading then gives a note a
// minute, ends at its last sound before that, and says where the damage is;
// a file whose End-of-Track comes minutes after its last note ends soon
// after it. Both in the report, with or without rendering, and in the line.
TEST(Report, DamageAndALateEndOfTrackEndTheSongAtItsLastSoundWithAWarning)
{
    const auto dir = velmora::test::scratchDir();
    // damagedMidi stores the position of the damage here, and the offset in the warning must equal
    // it.
    std::size_t strayOffset = 0;
    writeText(dir / "damaged.mid", velmora::test::damagedMidi(&strayOffset));
    writeText(dir / "late.mid", velmora::test::lateEndOfTrackMidi());
    writeText(dir / "list.txt", "damaged.mid -> damaged.mp3\nlate.mid -> late.mp3\n");

    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "converted");
        QStringList arguments{
            "--list", QString::fromStdString((dir / "list.txt").string()), "--report", "-", "--loudness", "off"};
        if (dryRun)
            arguments << "--dry-run";
        const auto run = runConvert(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto report = readReport(run.out);
        ASSERT_EQ(report.size(), 2u) << run.out;

        const QJsonObject damagedLine = report.at((dir / "damaged.mp3").string());
        // The bound is wider for a converted song because the rendered file also holds the tail in
        // which its sound dies away.
        EXPECT_LT(damagedLine["seconds"].toDouble(), dryRun ? 2.5 : 12.0);
        const QJsonArray damageWarnings = damagedLine["warnings"].toArray();
        ASSERT_EQ(damageWarnings.size(), 1) << run.out;
        const QJsonObject damage = damageWarnings[0].toObject();
        EXPECT_EQ(damage["kind"].toString(), "damage");
        EXPECT_EQ(damage["file"].toString().toStdString(), (dir / "damaged.mid").string());
        EXPECT_EQ(damage["offset"].toInteger(), static_cast<qint64>(strayOffset));
        EXPECT_TRUE(damage["text"].toString().contains("damaged.mid")) << damage["text"].toString().toStdString();

        const QJsonObject lateLine = report.at((dir / "late.mp3").string());
        EXPECT_LT(lateLine["seconds"].toDouble(), dryRun ? 2.5 : 12.0);
        const QJsonArray cutWarnings = lateLine["warnings"].toArray();
        ASSERT_EQ(cutWarnings.size(), 1) << run.out;
        EXPECT_EQ(cutWarnings[0].toObject()["kind"].toString(), "cut");
        // A time from 2:00 to 2:09 contains this text, so the exact second is left open.
        EXPECT_TRUE(cutWarnings[0].toObject()["text"].toString().contains("2:0"))
            << cutWarnings[0].toObject()["text"].toString().toStdString();
    }
    // The terminal's line says it too.
    const auto run = runConvert({"-o", QString::fromStdString((dir / "alone.mp3").string()),
                                 QString::fromStdString((dir / "damaged.mid").string()), "--loudness", "off"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The next search starts at this position, so the file's name has to stand in the warning
    // itself and not merely earlier in the output.
    const auto warning = run.out.find("\twarning: ");
    ASSERT_NE(warning, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("damaged.mid: damaged", warning), std::string::npos) << run.out;
}

}
}
