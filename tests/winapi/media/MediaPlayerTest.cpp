// The media player's commands, errors and notifications over real devices.

#include "tests/winapi/media/PlayerKit.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace velmora::media::test {
namespace {

// Both files are loaded through realMidi, and the tests compare Length and the end position with
// these exact durations.
const char* const kClick = "fluidsynth__1424.mid";              // 156 ms
const char* const kScale = "jazzsoft__test-c-major-scale.mid";  // 4000 ms

struct Command {
    const char* name;
    std::function<void(TMediaPlayer&)> run;
};

TEST(MediaPlayer, EveryCommandThatNeedsADeviceSaysSoWithoutOne)
{
    PlayerKit kit;
    TMediaPlayer& p = *kit.player;
    // A file name alone opens nothing, so the file need not exist and each command must still
    // fail.
    p.FileName = "/tmp/whatever.mp3";
    const std::vector<Command> commands{
        {"Play", [](TMediaPlayer& m) { m.Play(); }},           {"Record", [](TMediaPlayer& m) { m.StartRecording(); }},
        {"Stop", [](TMediaPlayer& m) { m.Stop(); }},           {"Pause", [](TMediaPlayer& m) { m.Pause(); }},
        {"Resume", [](TMediaPlayer& m) { m.Resume(); }},       {"Save", [](TMediaPlayer& m) { m.Save(); }},
        {"Next", [](TMediaPlayer& m) { m.Next(); }},           {"Previous", [](TMediaPlayer& m) { m.Previous(); }},
        {"Length", [](TMediaPlayer& m) { (void)m.Length(); }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        // Caught by hand rather than with EXPECT_THROW, because the message is checked as well as
        // the type.
        try {
            command.run(p);
            ADD_FAILURE() << "no error";
        } catch (const EMCIDeviceError& error) {
            EXPECT_STREQ(error.what(), "No MCI device open");
        }
    }
    // Status queries and Close work without a device.
    EXPECT_EQ(p.Position(), 0);
    EXPECT_EQ(p.Mode(), mpNotReady);
    EXPECT_NO_THROW(p.Close());
    // Lets time pass and events run, so that a notification queued by a failed command would be in
    // the log.
    kit.run(0.1);
    EXPECT_TRUE(kit.notified.empty());
}

struct OpenFailure {
    const char* fileName;  // in the scratch folder
    // Left empty, the file is not created at all, which makes the missing-file case.
    std::vector<std::uint8_t> content;
    const char* mustMention;
};

TEST(MediaPlayer, AFailedOpenRaisesTheDevicesTextNamingTheFile)
{
    PlayerKit kit;
    const auto dir = velmora::test::scratchDir();
    // The cases are an extension whose error need only mention "ogg", a file that isn't there,
    // text under a MIDI name, and a RIFF header cut off after six bytes.
    const std::vector<OpenFailure> cases{
        {"song.ogg", {1, 2, 3}, "ogg"},
        {"missing.mid", {}, "missing.mid"},
        {"text.mid", {'h', 'e', 'l', 'l', 'o'}, "text.mid"},
        {"broken.wav", {'R', 'I', 'F', 'F', 0, 0}, "broken.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto path = dir / c.fileName;
        if (!c.content.empty())
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.content.data()), std::streamsize(c.content.size()));
        try {
            kit.open(QString::fromStdString(path.string()));
            ADD_FAILURE() << "opened";
        } catch (const EMCIDeviceError& error) {
            EXPECT_TRUE(QString(error.what()).contains(c.mustMention)) << error.what();
        }
        // A failed Open must leave the player without a device, not with a half-opened one.
        EXPECT_FALSE(kit.player->HasDevice());
    }
}

TEST(MediaPlayer, PlayReportsItsEndLaterOnTheUiThread)
{
    PlayerKit kit;
    kit.open(realMidi(kClick));
    EXPECT_EQ(kit.player->Length(), 156);
    EXPECT_EQ(kit.player->Mode(), mpStopped);
    EXPECT_TRUE(kit.player->ButtonEnabled(btNext));
    kit.player->Play();
    EXPECT_EQ(kit.player->Mode(), mpPlaying);
    // Handles events without advancing the clock, so an end reported by Play itself would already
    // show here.
    kit.settle();
    EXPECT_TRUE(kit.notified.empty());

    // The end comes once the click's tail has died away, within seconds.
    kit.run(0.5);
    EXPECT_TRUE(kit.notified.empty());
    EXPECT_EQ(kit.player->Mode(), mpPlaying);
    EXPECT_EQ(kit.player->Position(), 156) << "the tail shows as the end";
    kit.run(5.0);
    EXPECT_EQ(kit.notified, (std::vector<Notified>{{nvSuccessful, mpStopped}}));
    EXPECT_EQ(kit.player->Position(), 156);
}

TEST(MediaPlayer, StopCutsPlayShortAndANotifyingStopSupersedesIt)
{
    PlayerKit kit;
    kit.open(realMidi(kScale));
    kit.player->Play();
    kit.run(0.2);
    kit.player->Stop();
    // Longer than the four-second song, so a second report at its natural end would show up. Stop
    // adds no entry of its own, as nothing asked it to notify.
    kit.run(5);
    EXPECT_EQ(kit.notified, (std::vector<Notified>{{nvAborted, mpStopped}}));

    kit.notified.clear();
    kit.player->Play();
    kit.run(0.2);
    // Stop now carries a request of its own. It replaces the one still pending from Play, which
    // reports nvSuperseded instead of nvAborted, and then Stop reports its own success.
    kit.player->SetNotify(true);
    kit.player->Stop();
    kit.run(5);
    EXPECT_EQ(kit.notified, (std::vector<Notified>{{nvSuperseded, mpStopped}, {nvSuccessful, mpStopped}}));
}

TEST(MediaPlayer, AReArmedRequestMakesOnlyTheNextCommandNotify)
{
    PlayerKit kit;
    kit.open(realMidi(kScale));
    kit.player->SetNotify(true);
    kit.player->Previous();
    // The first Previous uses the request up, so this one adds no entry.
    kit.player->Previous();
    kit.settle();
    EXPECT_EQ(kit.notified, (std::vector<Notified>{{nvSuccessful, mpStopped}}));
    EXPECT_FALSE(kit.player->Notify());
}

TEST(MediaPlayer, NextAndPrevSeekToTheEndAndStartAndEndThePlay)
{
    PlayerKit kit;
    kit.open(realMidi(kScale));
    kit.player->Play();
    kit.run(0.5);
    kit.player->ClickButton(btNext);
    kit.settle();
    EXPECT_EQ(kit.player->Position(), 4000);
    // The single entry is the play cut short by the seek; the button's own seek reports nothing.
    EXPECT_EQ(kit.notified, (std::vector<Notified>{{nvAborted, mpStopped}}));
    kit.player->ClickButton(btPrev);
    EXPECT_EQ(kit.player->Position(), 0);
    EXPECT_EQ(kit.player->Mode(), mpStopped);
}

TEST(MediaPlayer, OpeningTheNextFileClosesThePreviousOne)
{
    PlayerKit kit;
    kit.open(realMidi(kScale));
    kit.player->Play();
    kit.run(0.5);
    kit.open(realMidi(kClick));
    EXPECT_EQ(kit.player->Length(), 156);
    EXPECT_EQ(kit.player->Position(), 0);
    kit.settle();
    // Play was still pending when the second file was opened, and closing its device ends it as
    // aborted; opening adds no entry.
    EXPECT_EQ(kit.notified, (std::vector<Notified>{{nvAborted, mpStopped}}));
}

TEST(MediaPlayer, ResumingARecordingSupersedesItsRecordAndReportsAtOnce)
{
    PlayerKit kit;
    kit.open(templateFile(1));
    EXPECT_EQ(kit.player->Mode(), mpStopped);
    kit.player->StartRecording();
    kit.run(0.1);
    kit.player->Pause();
    EXPECT_EQ(kit.player->Mode(), mpPaused);
    kit.settle();
    EXPECT_TRUE(kit.notified.empty()) << "pausing does not end the recording";
    kit.player->Resume();
    EXPECT_EQ(kit.player->Mode(), mpRecording);
    kit.settle();
    // Resume starts a new request: the one from StartRecording is superseded, and the new one
    // succeeds at once although recording goes on, hence mpRecording in both entries.
    EXPECT_EQ(kit.notified, (std::vector<Notified>{{nvSuperseded, mpRecording}, {nvSuccessful, mpRecording}}));
}

}
}
