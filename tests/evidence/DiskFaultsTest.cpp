// Saves that meet a real disk's faults: a full file system, a read-only
// one, a folder removed during the run, a folder in the target's place.
// Each time the message names the file and the reason, an existing target
// stays as it was, no temporary file is left, and the recording is kept so
// that a later save writes all of it.

#include "tests/evidence/EvidenceKit.h"

#include "tests/app/RunTestKit.h"
#include "tests/codec/AudioCheck.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace velmora::evidence {
namespace {

namespace fs = std::filesystem;
using app::test::RunTestKit;

const std::string kDrums = "real/jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid";  // 6000 ms
// The song and its tail, as a window's run and as the rig (full level) record it.
double drumsInRun()
{
    return RunTestKit::played(kDrums);
}
double drumsOnRig()
{
    return engine::test::playedMs(velmora::test::midiFile(kDrums));
}
constexpr double kMaxOverMs = 2 * kBlockMs + 1;

void writeBytes(const fs::path& file, std::size_t bytes, char fill = 'x')
{
    std::ofstream(file, std::ios::binary) << std::string(bytes, fill);
}

void expectFullLength(const fs::path& file, double lengthMs)
{
    const Mp3Length decoded = measureMp3(file);
    EXPECT_EQ(decoded.error, "") << file;
    EXPECT_GE(decoded.ms(), lengthMs - 1) << file;
    EXPECT_LE(decoded.ms(), lengthMs + kMaxOverMs) << file;
}

// Plays the song through the devices while the recorder records it, as a
// run does, and leaves the recorder stopped with the sound unsaved.
void recordSong(PlayerRig& rig, const std::string& midi)
{
    rig.recorder->FileName = templateFile(0);
    rig.recorder->Open();
    rig.recorder->StartRecording();
    rig.player->FileName = QString::fromStdString(velmora::test::midiFile(midi).string());
    rig.player->Open();
    rig.player->Play();
    ASSERT_TRUE(rig.playToEnd(rig.player->Length() / 1000.0 + engine::Sequencer::kMaxTailUs / 1e6 + 2));
    rig.recorder->Stop();
}

std::string saveError(media::TMediaPlayer& recorder, const fs::path& target)
{
    recorder.FileName = QString::fromStdString(target.string());
    try {
        recorder.Save();
    } catch (const media::EMCIDeviceError& e) {
        return e.what();
    }
    return "(saved)";
}

TEST(DiskFaults, AFullDiskFailsTheRunsSaveAndStopAndSaveWritesAllOnceThereIsRoom)
{
    TmpfsMount disk("size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    const fs::path target = disk.path() / "song.mp3";
    writeBytes(target, 100, 'o');
    const auto before = codec::test::readFile(target);
    // All of the 64 KiB but about 20 KiB is taken; the song at 56 kbps
    // needs about 42 KB.
    writeBytes(disk.path() / "filler", 40 * 1024);

    RunTestKit kit;
    kit.add({RunTestKit::midi(kDrums)}, QString::fromStdString(target.string()));
    kit.form->BitBtn1->click();
    ASSERT_TRUE(runFast(
        kit, [&] { return !kit.prompts.errors.isEmpty(); }, [&] { return secondsToSongEnd(kit); }, 10));
    EXPECT_EQ(kit.prompts.errors.first().toStdString(), "Cannot save " + target.string() + ": No space left on device");
    EXPECT_TRUE(kit.prompts.informations.isEmpty()) << "no success is reported";
    EXPECT_EQ(codec::test::readFile(target), before);
    EXPECT_EQ(otherEntries(disk.path(), {"song.mp3", "filler"}), std::vector<std::string>{});

    fs::remove(disk.path() / "filler");
    kit.form->Timer1Timer();
    ASSERT_TRUE(kit.form->BitBtn2->isEnabled()) << "the recording can still be saved";
    kit.form->BitBtn2->click();
    EXPECT_EQ(kit.halts, 1);
    EXPECT_EQ(kit.prompts.errors.size(), 1) << kit.prompts.errors.join("; ").toStdString();
    expectFullLength(target, drumsInRun());
    EXPECT_EQ(otherEntries(disk.path(), {"song.mp3"}), std::vector<std::string>{});
}

// Points the recordings' spool (the system's temporary folder) at `dir` for
// the object's lifetime.
class SpoolFolder {
public:
    explicit SpoolFolder(const fs::path& dir)
    {
        if (const char* old = std::getenv("TMPDIR"))
            previous = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~SpoolFolder()
    {
        if (previous)
            setenv("TMPDIR", previous->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> previous;
};

TEST(DiskFaults, ASpoolThatFillsItsDiskStopsTheRunAtOnceAndWhatItRecordedIsSavedLikeAfterAFailedSave)
{
    TmpfsMount disk("size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    // About 20 KiB are left: some three of the song's six seconds at 56 kbps.
    writeBytes(disk.path() / "filler", 40 * 1024);
    const fs::path target = disk.path() / "song.mp3";

    RunTestKit kit;
    SpoolFolder spool(disk.path());
    kit.add({RunTestKit::midi(kDrums)}, QString::fromStdString(target.string()));
    kit.form->BitBtn1->click();
    // About five times real time, one block per turn of the event loop: the
    // encoder keeps up as it does on the wall clock, rather than finding the
    // fault seconds of sound later (its ring holds four).
    while (kit.prompts.errors.isEmpty() && kit.audioSeconds() < 10) {
        kit.clock->advanceBlocks(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double soundAtMessage = kit.audioSeconds();
    ASSERT_FALSE(kit.prompts.errors.isEmpty());
    // The message comes while the music plays, long before any save, and
    // the run has stopped: recorder and MIDI player alike.
    EXPECT_EQ(kit.prompts.errors.first().toStdString(),
              "Cannot write the recording to " + disk.path().string() + ": No space left on device");
    const double keptSeconds = kit.form->MediaPlayer1->Length() / 1000.0;
    EXPECT_GT(keptSeconds, 2.0);
    EXPECT_LT(keptSeconds, 5.0);
    EXPECT_LT(soundAtMessage - keptSeconds, 0.5) << "the fault is reported at once";
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(kit.form->MediaPlayer1->Mode(), media::mpStopped);
    EXPECT_EQ(kit.form->MediaPlayer2->Mode(), media::mpStopped);
    EXPECT_TRUE(kit.runEnded());

    // Nothing more happens: no second report, no next step of the run.
    kit.run(8);
    kit.form->Timer1Timer();
    EXPECT_EQ(kit.prompts.errors.size(), 1) << kit.prompts.errors.join("; ").toStdString();
    EXPECT_TRUE(kit.prompts.informations.isEmpty());
    EXPECT_EQ(kit.form->MediaPlayer1->Length() / 1000.0, keptSeconds);
    ASSERT_TRUE(kit.form->BitBtn2->isEnabled()) << "the recording can be saved";

    // The target's disk is still full: closing asks before losing the sound.
    kit.prompts.confirmAnswers = {false};
    EXPECT_FALSE(kit.form->close());
    ASSERT_EQ(kit.prompts.confirmations.size(), 1);
    EXPECT_EQ(kit.prompts.confirmations.first().toStdString(),
              "Cannot save " + target.string()
                  + ": No space left on device\n\nThe recording could not be saved. Close anyway and lose it?");
    EXPECT_EQ(kit.halts, 0);

    // Once there is room, "Stop and save" writes all that was recorded
    // before the fault.
    fs::remove(disk.path() / "filler");
    kit.form->BitBtn2->click();
    EXPECT_EQ(kit.halts, 1);
    EXPECT_EQ(kit.prompts.errors.size(), 1) << kit.prompts.errors.join("; ").toStdString();
    const Mp3Length saved = measureMp3(target);
    EXPECT_EQ(saved.error, "");
    EXPECT_NEAR(saved.ms() / 1000.0, keptSeconds, 0.002);
    EXPECT_GT(saved.peak, 0.05) << "the music, not silence";
    EXPECT_EQ(otherEntries(disk.path(), {"song.mp3"}), std::vector<std::string>{});
}

TEST(DiskFaults, AFolderRemovedDuringTheRunFailsItsSaveAndTheSoundIsSavedOnceItIsBack)
{
    RunTestKit kit;
    const fs::path folder = kit.dir / "album";
    fs::create_directory(folder);
    const fs::path target = folder / "song.mp3";
    kit.add({RunTestKit::midi(kDrums)}, QString::fromStdString(target.string()));
    kit.form->BitBtn1->click();
    kit.run(1.0);
    fs::remove_all(folder);
    ASSERT_TRUE(runFast(
        kit, [&] { return !kit.prompts.errors.isEmpty(); }, [&] { return secondsToSongEnd(kit); }, 10));
    EXPECT_EQ(kit.prompts.errors.first().toStdString(),
              "Cannot save " + target.string() + ": No such file or directory");
    EXPECT_TRUE(kit.prompts.informations.isEmpty());

    fs::create_directory(folder);
    kit.form->BitBtn2->click();
    EXPECT_EQ(kit.halts, 1);
    expectFullLength(target, drumsInRun());
    EXPECT_EQ(otherEntries(folder, {"song.mp3"}), std::vector<std::string>{});
}

TEST(DiskFaults, AReadOnlyFileSystemLeavesTheOldFileAndALaterSaveWritesAll)
{
    TmpfsMount disk("size=1m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    const fs::path target = disk.path() / "song.mp3";
    writeBytes(target, 100, 'o');
    const auto before = codec::test::readFile(target);
    if (!disk.remount(true))
        GTEST_SKIP() << disk.reason();

    PlayerRig rig;
    recordSong(rig, kDrums);
    EXPECT_EQ(saveError(*rig.recorder, target), "Cannot save " + target.string() + ": Read-only file system");
    EXPECT_EQ(codec::test::readFile(target), before);
    EXPECT_EQ(otherEntries(disk.path(), {"song.mp3"}), std::vector<std::string>{});

    // Saved elsewhere, and in place once the disk is writable again.
    const fs::path elsewhere = velmora::test::scratchDir() / "song.mp3";
    EXPECT_EQ(saveError(*rig.recorder, elsewhere), "(saved)");
    expectFullLength(elsewhere, drumsOnRig());
    ASSERT_TRUE(disk.remount(false)) << disk.reason();
    EXPECT_EQ(saveError(*rig.recorder, target), "(saved)");
    EXPECT_EQ(codec::test::readFile(target), codec::test::readFile(elsewhere));
    EXPECT_EQ(otherEntries(disk.path(), {"song.mp3"}), std::vector<std::string>{});
}

TEST(DiskFaults, AFolderInTheTargetsPlaceIsLeftAloneAndALaterSaveWritesAll)
{
    PlayerRig rig;
    recordSong(rig, kDrums);
    const fs::path dir = velmora::test::scratchDir();
    const fs::path target = dir / "song.mp3";
    fs::create_directory(target);
    writeBytes(target / "inside.txt", 4, 'k');

    EXPECT_EQ(saveError(*rig.recorder, target), "Cannot save " + target.string() + ": Is a directory");
    EXPECT_EQ(otherEntries(target, {"inside.txt"}), std::vector<std::string>{});
    EXPECT_EQ(codec::test::readFile(target / "inside.txt").size(), 4u);
    EXPECT_EQ(otherEntries(dir, {"song.mp3"}), std::vector<std::string>{});

    EXPECT_EQ(saveError(*rig.recorder, dir / "song2.mp3"), "(saved)");
    expectFullLength(dir / "song2.mp3", drumsOnRig());
}

}
}
