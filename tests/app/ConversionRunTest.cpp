// Whole runs through the real window, sound card, synthesizer and encoder.

#include "tests/app/RunTestKit.h"

#include "tests/codec/AudioCheck.h"
#include "tests/codec/ReferenceDecoders.h"
#include "tests/codec/TagCheck.h"
#include "tests/support/DamagedMidi.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace velmora::app::test {
namespace {

namespace fs = std::filesystem;

// Lengths of the short real files, in milliseconds, from their tempo maps.
const std::string kScale = "real/jazzsoft__test-c-major-scale.mid";  // 4000
// Format 2: its two 4.5 s scales play one after the other, as the file asks.
const std::string kType2 = "real/jazzsoft__test-2-tracks-type-2.mid";                     // 9000
const std::string kTest = "real/fluidsynth__ⓉⒺⓈⓉ.mid";                                    // 2400
const std::string kClick = "real/fluidsynth__1424.mid";                                   // 160
const std::string kDrums = "real/jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid";  // 6000

// What the files say of themselves: ⓉⒺⓈⓉ has a copyright notice (in
// UTF-8) but no name, so its file name stands in.
const std::string kTestTitle = "fluidsynth__ⓉⒺⓈⓉ";
const std::string kTestCopyright = "Copyright (C) 2006-2024 Pedro López-Cabanillas";
const std::string kScaleCopyright = "https://jazz-soft.net";

// Joining files adds at most a block or two of silence at each join.
constexpr double kJoinSlackMs = 15;
// A song's tail ends where its reverb falls under -60 dBFS, which moves by a
// few blocks with what the synthesizer played before it.
constexpr double kTailSlackMs = 60;

double played(const std::string& file)
{
    return RunTestKit::played(file);
}

TEST(ConversionRun, TargetsChangeSaveTheFinishedFileAndJoinEntriesInListOrder)
{
    RunTestKit kit;
    const QString a = kit.target("a.mp3"), b = kit.target("b.mp3");
    kit.add({kit.midi(kScale), kit.midi(kTest), kit.midi(kClick)}, a);
    kit.add({kit.midi(kType2), kit.midi(kScale)}, b);

    kit.form->BitBtn1->click();
    EXPECT_EQ(kit.form->ListBox1->ItemIndex(), 0);
    // A is written when the first entry for B starts, not before.
    ASSERT_TRUE(kit.runUntil([&] { return kit.form->ListBox1->ItemIndex() == 3; }));
    EXPECT_TRUE(fs::exists(a.toStdString()));
    EXPECT_FALSE(fs::exists(b.toStdString()));
    // Each song keeps its tail, and nothing more joins them.
    const double aMs = decodedMs(a.toStdString());
    const double aSongs = played(kScale) + played(kTest) + played(kClick);
    EXPECT_GT(aSongs, 4000 + 2400 + 160 + 3 * 100) << "each tail lasts at least its quiet moment";
    EXPECT_NEAR(aMs, aSongs, 3 * (kJoinSlackMs + kTailSlackMs));

    ASSERT_TRUE(kit.runUntil([&] { return kit.runEnded() && !kit.form->BitBtn2->isEnabled(); }));
    EXPECT_EQ(kit.prompts.informations, QStringList{"Conversion complete."});
    EXPECT_TRUE(kit.prompts.errors.isEmpty()) << kit.prompts.errors.join("; ").toStdString();
    EXPECT_NEAR(decodedMs(b.toStdString()), played(kType2) + played(kScale), 2 * (kJoinSlackMs + kTailSlackMs));
    EXPECT_EQ(kit.form->ListBox1->ItemIndex(), 4) << "the cursor stays on the last entry";
    EXPECT_EQ(kit.halts, 0);

    // The format is the first combo item's: 24 kHz stereo.
    const auto audio = codec::test::decodeMp3(b.toStdString());
    EXPECT_EQ(audio.rate, 24000);
    EXPECT_EQ(audio.channels, 2);
}

TEST(ConversionRun, PathsHoldingTheSeparatorOrAnyScriptConvertFromThePickedFileIntoTheChosenTarget)
{
    RunTestKit kit;
    // Copies of the click under names that, cut at their first " -> ",
    // would name other files (".../x/a" and a relative target).
    const fs::path x = kit.dir / "x";
    const fs::path y = kit.dir / "y -> z";
    fs::create_directories(x);
    fs::create_directories(y);
    const struct {
        fs::path source;
        fs::path target;
    } picked[] = {
        {x / "a -> b.mid", kit.dir / "out -> final.mp3"},
        {x / "песня -> ⓉⒺⓈⓉ ->.mid", kit.dir / "out -> final.mp3"},  // joined with the one before
        {x / " -> .midi", y / "итог -> .mp3"},
    };
    for (const auto& entry : picked)
        fs::copy_file(RunTestKit::midi(kClick).toStdString(), entry.source);
    const auto q = [](const fs::path& path) { return QString::fromStdString(path.string()); };

    kit.add({q(picked[0].source), q(picked[1].source)}, q(picked[0].target));
    // The command line (and a drop) take the file relative to the current folder.
    kit.prompts.saveAnswers = {q(picked[2].target)};
    kit.form->OpenFiles({QStringLiteral("x/ -> .midi")});
    QStringList shown;
    for (const auto& entry : picked)
        shown << q(entry.source) + " -> " + q(entry.target);
    EXPECT_EQ(kit.form->ListBox1->Items(), shown);

    kit.convert();
    EXPECT_TRUE(kit.prompts.errors.isEmpty()) << kit.prompts.errors.join("; ").toStdString();
    EXPECT_EQ(kit.prompts.informations, QStringList{"Conversion complete."});
    EXPECT_NEAR(decodedMs(picked[0].target), 2 * played(kClick), 2 * (kJoinSlackMs + kTailSlackMs));
    EXPECT_NEAR(decodedMs(picked[2].target), played(kClick), kJoinSlackMs + kTailSlackMs);
    // Nothing was written under a name cut out of a line.
    std::vector<fs::path> written;
    for (const auto& file : fs::recursive_directory_iterator(kit.dir))
        if (file.is_regular_file() && file.path().parent_path() != x)
            written.push_back(file.path());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<fs::path>{picked[0].target, picked[2].target}));
}

TEST(ConversionRun, OneTargetForAllIsSavedOnceAtTheEndInTheChosenFormat)
{
    RunTestKit kit;
    kit.form->ComboBox1->setCurrentIndex(3);  // 32 kbps 24 kHz mono
    const QString all = kit.target("all.mp3");
    kit.add({kit.midi(kTest), kit.midi(kTest)}, all);

    kit.form->BitBtn1->click();
    ASSERT_TRUE(kit.runUntil([&] { return kit.form->ListBox1->ItemIndex() == 1; }));
    EXPECT_FALSE(fs::exists(all.toStdString())) << "nothing is saved while the target goes on";
    ASSERT_TRUE(kit.runUntil([&] { return kit.runEnded() && !kit.form->BitBtn2->isEnabled(); }));

    const auto audio = codec::test::decodeMp3(all.toStdString());
    EXPECT_EQ(audio.rate, 24000);
    EXPECT_EQ(audio.channels, 1);
    EXPECT_NEAR(1000.0 * audio.frames() / audio.rate, 2 * played(kTest), 2 * (kJoinSlackMs + kTailSlackMs));
    const auto frames = codec::test::scanFrames(codec::test::readFile(all.toStdString()));
    ASSERT_GT(frames.size(), 2u);
    EXPECT_EQ(frames.back().bitrateKbps, 32);
}

TEST(ConversionRun, EveryOfferedFormatIsWrittenAtItsRateChannelsAndBitrate)
{
    RunTestKit kit;
    const struct {
        int item;
        long rate;
        int channels;
        int kbps;
    } formats[] = {{0, 24000, 2, 56}, {1, 16000, 2, 56},  {2, 16000, 2, 32},
                   {3, 24000, 1, 32}, {4, 44100, 2, 128}, {5, 48000, 2, 192}};
    ASSERT_EQ(kit.form->ComboBox1->count(), static_cast<int>(std::size(formats)));
    for (const auto& f : formats) {
        SCOPED_TRACE("format item " + std::to_string(f.item));
        kit.form->ComboBox1->setCurrentIndex(f.item);
        const QString out = kit.target("format" + std::to_string(f.item) + ".mp3");
        kit.form->ListBox1->clear();
        kit.add({kit.midi(kTest)}, out);
        kit.convert();
        const auto audio = codec::test::decodeMp3(out.toStdString());
        EXPECT_EQ(audio.rate, f.rate);
        EXPECT_EQ(audio.channels, f.channels);
        EXPECT_GE(1000.0 * audio.frames() / audio.rate, 2400 - 1) << "the song, then its decay";
        const auto frames = codec::test::scanFrames(codec::test::readFile(out.toStdString()));
        ASSERT_GT(frames.size(), 2u);
        EXPECT_EQ(frames.back().bitrateKbps, f.kbps);
    }
}

TEST(ConversionRun, TargetsAreTaggedAndAJoinedOneHasAChapterPerEntry)
{
    RunTestKit kit;
    const QString joined = kit.target("joined.mp3"), single = kit.target("single.mp3");
    kit.add({kit.midi(kScale), kit.midi(kTest), kit.midi(kClick)}, joined);
    kit.add({kit.midi(kTest)}, single);
    kit.convert();

    const auto tag = codec::test::readTag(joined.toStdString());
    EXPECT_EQ(tag.title, "joined");
    EXPECT_EQ(tag.copyright, kScaleCopyright + "; " + kTestCopyright);
    EXPECT_EQ(tag.lengthMs, std::to_string(std::lround(decodedMs(joined.toStdString()))));
    ASSERT_EQ(tag.chapters.size(), 3u);
    const struct {
        std::string title;
        double startMs;
    } expected[] = {{"C Major Scale Test", 0}, {kTestTitle, 4000}, {"Track 1", 6400}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tag.chapters[i].title, expected[i].title);
        // Each song starts after the songs before it and their decay.
        EXPECT_GE(tag.chapters[i].startMs, expected[i].startMs);
        EXPECT_EQ(tag.chapters[i].endMs, i < 2 ? tag.chapters[i + 1].startMs : std::stoll(tag.lengthMs));
    }
    EXPECT_EQ(codec::test::probe(joined.toStdString()).chapters, tag.chapters);

    const auto one = codec::test::readTag(single.toStdString());
    EXPECT_EQ(one.title, kTestTitle);
    EXPECT_EQ(one.copyright, kTestCopyright);
    EXPECT_TRUE(one.chapters.empty());
}

TEST(ConversionRun, TheTargetsExtensionPicksItsCodecAtTheFormatsRateAndAnUnknownOneIsRefused)
{
    RunTestKit kit;
    kit.form->ComboBox1->setCurrentIndex(4);  // 128 kbps 44.1 kHz stereo
    const QString flac = kit.target("joined.flac"), opus = kit.target("one.opus");
    kit.add({kit.midi(kScale), kit.midi(kTest)}, flac);
    kit.add({kit.midi(kTest)}, opus);
    kit.add({kit.midi(kTest)}, kit.target("notes.txt"));
    ASSERT_EQ(kit.prompts.errors.size(), 1);
    EXPECT_TRUE(kit.prompts.errors.first().contains("notes.txt: unknown extension .txt"))
        << kit.prompts.errors.first().toStdString();
    EXPECT_EQ(kit.form->ListBox1->count(), 3) << "nothing added for it";
    kit.convert();

    using codec::WaveFormat;
    const auto joined = codec::test::decodeFile(flac.toStdString(), WaveFormat::Encoding::Flac);
    EXPECT_EQ(joined.rate, 44100);
    EXPECT_EQ(joined.channels, 2);
    EXPECT_NEAR(1000.0 * joined.frames() / joined.rate, played(kScale) + played(kTest),
                2 * (kJoinSlackMs + kTailSlackMs));
    EXPECT_TRUE(codec::test::flacTestPasses(flac.toStdString()));
    const auto comment = codec::test::readXiphComment(flac.toStdString());
    EXPECT_EQ(comment.fields.at("TITLE"), "joined");
    EXPECT_EQ(comment.fields.at("CHAPTER001NAME"), "C Major Scale Test");
    EXPECT_EQ(comment.fields.at("CHAPTER002NAME"), kTestTitle);
    EXPECT_EQ(codec::test::probe(flac.toStdString()).chapters.size(), 2u);

    // Opus runs at 48 kHz, whatever the format's rate.
    const auto one = codec::test::decodeFile(opus.toStdString(), WaveFormat::Encoding::Opus);
    EXPECT_EQ(one.rate, 48000);
    EXPECT_NEAR(1000.0 * one.frames() / one.rate, played(kTest), kTailSlackMs);
    EXPECT_EQ(codec::test::readXiphComment(opus.toStdString()).fields.at("TITLE"), kTestTitle);
}

TEST(ConversionRun, ConvertingAgainStartsFromTheFirstEntryWithAFreshRecording)
{
    RunTestKit kit;
    const QString out = kit.target("again.mp3");
    kit.add({kit.midi(kTest)}, out);
    kit.convert();
    const double first = decodedMs(out.toStdString());
    fs::remove(out.toStdString());

    kit.convert();
    EXPECT_EQ(kit.prompts.informations.size(), 2);
    EXPECT_NEAR(decodedMs(out.toStdString()), first, kJoinSlackMs);
    EXPECT_NEAR(first, played(kTest), kJoinSlackMs + kTailSlackMs);
}

TEST(ConversionRun, NextSkipsToTheNextEntryAndAfterTheRunEndsItOnceMore)
{
    RunTestKit kit;
    const QString out = kit.target("skip.mp3");
    kit.add({kit.midi(kDrums), kit.midi(kClick)}, out);
    kit.form->BitBtn1->click();
    kit.run(1.0);
    ASSERT_EQ(kit.form->ListBox1->ItemIndex(), 0);
    EXPECT_TRUE(kit.form->MediaPlayer2->ButtonEnabled(media::btNext));

    kit.form->MediaPlayer2->ClickButton(media::btNext);
    ASSERT_TRUE(kit.runUntil([&] { return kit.runEnded() && !kit.form->BitBtn2->isEnabled(); }, 20));
    // The drums' skipped 5 s are not recorded, only the click and its tail
    // (which the drums' reverb, cut at the skip, may lengthen a little).
    EXPECT_LT(decodedMs(out.toStdString()), 1000 + played(kClick) + 500);

    // After the run the player is still open: Prev ends the run once more,
    // saving the same sound again.
    fs::remove(out.toStdString());
    EXPECT_TRUE(kit.form->MediaPlayer2->ButtonEnabled(media::btPrev));
    kit.form->MediaPlayer2->ClickButton(media::btPrev);
    kit.settle();
    EXPECT_EQ(kit.prompts.informations.size(), 2);
    EXPECT_TRUE(fs::exists(out.toStdString()));
}

TEST(ConversionRun, ClosingDuringARunAsksAndYesSavesAndEnds)
{
    RunTestKit kit;
    const QString out = kit.target("closed.mp3");
    kit.add({kit.midi(kDrums)}, out);
    kit.form->BitBtn1->click();
    kit.run(1.0);

    kit.prompts.confirmAnswers = {false};
    EXPECT_FALSE(kit.form->close());
    EXPECT_EQ(kit.prompts.confirmations, QStringList{"Record will stopped.  Exit now?"});
    EXPECT_EQ(kit.halts, 0);
    kit.run(1.0);
    EXPECT_EQ(kit.form->MediaPlayer2->Mode(), media::mpPlaying) << "No leaves the run going";

    kit.prompts.confirmAnswers = {true};
    kit.form->close();
    EXPECT_EQ(kit.halts, 1);
    EXPECT_EQ(kit.exitCode, 0);
    EXPECT_NEAR(decodedMs(out.toStdString()), 2000, 2 * kJoinSlackMs);

    // The program ends once the handler returns; until then the run goes no
    // further: the rest of the song is not played, nothing is saved again.
    const auto saved = codec::test::readFile(out.toStdString());
    kit.run(6.0);
    EXPECT_NE(kit.form->MediaPlayer2->Mode(), media::mpPlaying);
    EXPECT_TRUE(kit.prompts.informations.isEmpty());
    EXPECT_EQ(codec::test::readFile(out.toStdString()), saved);
    EXPECT_EQ(kit.halts, 1);
}

TEST(ConversionRun, ClosingAfterARunSavesTheSameSoundAgainAndBeforeAnyRunJustCloses)
{
    {
        RunTestKit kit;
        const QString out = kit.target("after.mp3");
        kit.add({kit.midi(kClick)}, out);
        kit.convert();
        const auto before = codec::test::readFile(out.toStdString());
        fs::remove(out.toStdString());
        kit.form->close();
        EXPECT_TRUE(kit.prompts.confirmations.isEmpty());
        EXPECT_EQ(kit.halts, 1);
        EXPECT_EQ(kit.exitCode, 0);
        EXPECT_EQ(codec::test::readFile(out.toStdString()), before);
    }
    {
        RunTestKit kit;
        EXPECT_TRUE(kit.form->close());
        EXPECT_TRUE(kit.prompts.confirmations.isEmpty());
        EXPECT_TRUE(kit.prompts.errors.isEmpty());
        EXPECT_EQ(kit.halts, 0);
    }
}

TEST(ConversionRun, AnEmptyListEndsAtOnce)
{
    RunTestKit kit;
    kit.form->BitBtn1->click();
    EXPECT_EQ(kit.prompts.errors, QStringList{"No MCI device open"}) << "the recorder was never opened";

    // After an earlier run the recorder is open: the empty run completes,
    // saving nothing (its file name was just emptied).
    const QString out = kit.target("once.mp3");
    kit.add({kit.midi(kClick)}, out);
    kit.convert();
    fs::remove(out.toStdString());
    kit.form->BitBtn4->click();
    kit.form->BitBtn1->click();
    kit.settle();
    EXPECT_EQ(kit.prompts.informations.size(), 2);
    EXPECT_FALSE(fs::exists(out.toStdString()));
}

// A file that cannot be read, and one that can but sounds no note (which
// would otherwise record silence as if all went well): its box names it,
// nothing is recorded while the box is up, and the run goes on with the
// next line; the target they share holds the other songs, and the end of
// the run names the file left out.
TEST(ConversionRun, ABrokenMidiFileIsReportedAndPassedOverAndItsTargetKeepsTheOtherSongs)
{
    for (const auto& [file, fault] : {std::pair{"malformed/jazzsoft__test-not-a-midi-file.mid", ": not a MIDI file"},
                                      std::pair{"malformed/jazzsoft__test-empty.mid", ": no notes to play"}}) {
        SCOPED_TRACE(file);
        RunTestKit kit;
        const QString out = kit.target("broken.mp3");
        kit.add({kit.midi(kTest), kit.midi(file), kit.midi(kClick)}, out);
        kit.prompts.whileErrorShown = [&] {
            EXPECT_EQ(kit.form->ListBox1->ItemIndex(), 1);
            EXPECT_EQ(kit.form->MediaPlayer1->Mode(), media::mpPaused);
        };
        kit.convert();
        ASSERT_EQ(kit.prompts.errors.size(), 1) << kit.prompts.errors.join("; ").toStdString();
        EXPECT_TRUE(kit.prompts.errors.first().startsWith(kit.midi(file) + fault))
            << kit.prompts.errors.first().toStdString();
        ASSERT_EQ(kit.prompts.informations.size(), 1);
        EXPECT_EQ(kit.prompts.informations.first(),
                  "Conversion complete, but these files could not be read and were left out:\n" + kit.midi(file));
        EXPECT_EQ(kit.form->ListBox1->ItemIndex(), 2);
        EXPECT_NEAR(decodedMs(out.toStdString()), played(kTest) + played(kClick), 2 * (kJoinSlackMs + kTailSlackMs));
        EXPECT_EQ(kit.halts, 0);
    }
}

// The window goes on after a file it cannot read, whatever line it is on:
// a target whose only file failed is not written (nor is anything empty
// under its name), a target whose first file failed holds the ones after
// it, and the run ends as any run does, the controls back.
TEST(ConversionRun, AFileThatCannotBeReadLeavesOnlyATargetWithNothingElseUnwritten)
{
    RunTestKit kit;
    const std::string broken = "malformed/jazzsoft__test-not-a-midi-file.mid";
    const std::string empty = "malformed/jazzsoft__test-empty.mid";
    const QString a = kit.target("a.mp3"), b = kit.target("b.mp3"), c = kit.target("c.mp3");
    kit.add({kit.midi(broken)}, a);
    kit.add({kit.midi(kClick)}, b);
    kit.add({kit.midi(empty), kit.midi(kTest)}, c);
    kit.add({kit.midi(broken)}, kit.target("last.mp3"));
    kit.form->Timer1->start(50);
    kit.convert();
    kit.form->Timer1->stop();
    kit.form->Timer1Timer();

    EXPECT_EQ(kit.prompts.errors.size(), 3) << kit.prompts.errors.join("; ").toStdString();
    ASSERT_EQ(kit.prompts.informations.size(), 1);
    EXPECT_EQ(kit.prompts.informations.first(),
              "Conversion complete, but these files could not be read and were left out:\n" + kit.midi(broken) + "\n"
                  + kit.midi(empty) + "\n" + kit.midi(broken)
                  + "\n\nNot written, as none of their files could be read:\n" + a + "\n" + kit.target("last.mp3"));
    EXPECT_FALSE(fs::exists(a.toStdString()));
    EXPECT_FALSE(fs::exists(kit.target("last.mp3").toStdString()));
    EXPECT_NEAR(decodedMs(b.toStdString()), played(kClick), kJoinSlackMs + kTailSlackMs);
    EXPECT_NEAR(decodedMs(c.toStdString()), played(kTest), kJoinSlackMs + kTailSlackMs);
    EXPECT_FALSE(kit.form->Label6->isVisible()) << "still converting";
    EXPECT_FALSE(kit.form->BitBtn2->isEnabled());
    EXPECT_TRUE(kit.form->BitBtn1->isEnabled());

    // A run without such a file completes as always.
    kit.form->BitBtn4->click();
    kit.add({kit.midi(kClick)}, b);
    kit.prompts.informations.clear();
    kit.convert();
    EXPECT_EQ(kit.prompts.informations, QStringList{"Conversion complete."});
}

TEST(ConversionRun, AMissingTemplateStopsTheRunBeforeAnythingPlays)
{
    RunTestKit kit;
    kit.add({kit.midi(kClick)}, kit.target("none.mp3"));
    kit.form->ComboBox1->setCurrentIndex(1);
    {
        // The template is away only while Convert runs.
        const auto templ = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "2.wav";
        const auto hidden = kit.dir / "2.wav.hidden";
        fs::rename(templ, hidden);
        struct PutBack {
            fs::path from, to;
            ~PutBack() { fs::rename(from, to); }
        } putBack{hidden, templ};
        kit.form->BitBtn1->click();
    }

    ASSERT_EQ(kit.prompts.errors.size(), 1);
    EXPECT_TRUE(kit.prompts.errors.first().contains("2.wav")) << kit.prompts.errors.first().toStdString();
    EXPECT_FALSE(kit.form->MediaPlayer2->HasDevice());
    kit.run(0.5);
    EXPECT_FALSE(fs::exists(kit.target("none.mp3").toStdString()));
}

TEST(ConversionRun, WhenTheRecorderStopsTheFlagDropsAndTheControlsComeBack)
{
    RunTestKit kit;
    kit.add({kit.midi(kDrums)}, kit.target("stopped.mp3"));
    kit.form->BitBtn1->click();
    kit.run(0.5);
    kit.form->Timer1Timer();
    EXPECT_FALSE(kit.form->BitBtn1->isEnabled());

    kit.form->MediaPlayer1->Stop();  // as if the device stopped by itself
    kit.settle();
    EXPECT_EQ(kit.form->MediaPlayer1->Tag, 0);
    kit.form->Timer1Timer();
    EXPECT_TRUE(kit.form->BitBtn1->isEnabled());
    EXPECT_FALSE(kit.form->Label6->isVisible());
}

// A song the reader cut short (damage read past, a long silence to its
// End-of-Track) is named in the status bar while it plays, and plays only
// to its last sound; the product notice comes back with a sound song.
TEST(ConversionRun, TheStatusBarWarnsOfASongCutShortWhileItPlays)
{
    RunTestKit kit;
    const fs::path damaged = kit.dir / "damaged.mid";
    std::ofstream(damaged, std::ios::binary) << velmora::test::damagedMidi();
    const QString notice = kit.form->StatusBar1->SimpleText();
    const QString a = kit.target("a.mp3");
    kit.add({QString::fromStdString(damaged.string()), kit.midi(kScale)}, a);

    kit.form->BitBtn1->click();
    EXPECT_TRUE(kit.form->StatusBar1->SimpleText().startsWith("Warning: "));
    EXPECT_TRUE(kit.form->StatusBar1->SimpleText().contains("damaged.mid: damaged"))
        << kit.form->StatusBar1->SimpleText().toStdString();
    EXPECT_LT(kit.form->ProgressBar1->Max(), 2500) << "the song plays to its last sound";
    ASSERT_TRUE(kit.runUntil([&] { return kit.form->ListBox1->ItemIndex() == 1; }));
    EXPECT_EQ(kit.form->StatusBar1->SimpleText(), notice);
    ASSERT_TRUE(kit.runUntil([&] { return kit.runEnded(); }));
    EXPECT_LT(decodedMs(a.toStdString()), 12000 + played(kScale));
}

}
}
