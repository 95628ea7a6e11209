// What the window does when saving fails, when the minute count is wrong,
// during a timed recording, and with odd MIDI files.

#include "codec/OutputFormats.h"
#include "engine/SoundCard.h"
#include "tests/app/RunTestKit.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::app::test {
namespace {

namespace fs = std::filesystem;

const std::string kTest = "real/fluidsynth__ⓉⒺⓈⓉ.mid";   // 2400 ms
const std::string kClick = "real/fluidsynth__1424.mid";  // 160 ms

// Two targets are queued and the first cannot be written, so the run must stop after its first
// song with the recording still held. Each step below (refusing to close, saving again, saving
// into the created folder) relies on that recording surviving the step before.
TEST(RunFaults, AFailedSaveIsReportedKeepsTheRecordingAndALaterStopAndSaveWritesIt)
{
    RunTestKit kit;
    const fs::path folder = kit.dir / "not yet";
    const QString out = QString::fromStdString((folder / "song.mp3").string());
    kit.add({kit.midi(kTest)}, out);
    kit.add({kit.midi(kClick)}, kit.target("next.mp3"));

    kit.form->BitBtn1->click();
    // The limit is 10 s of sound, several times the 2400 ms song, so a run that reports nothing
    // ends here as a failure instead of looping on.
    ASSERT_TRUE(kit.runUntil([&] { return !kit.prompts.errors.isEmpty(); }, 10));
    EXPECT_TRUE(kit.prompts.errors.first().contains(out)) << kit.prompts.errors.first().toStdString();
    EXPECT_TRUE(kit.prompts.errors.first().contains("No such file or directory"));
    EXPECT_TRUE(kit.prompts.informations.isEmpty()) << "no success is reported";
    EXPECT_FALSE(fs::exists(kit.target("next.mp3").toStdString())) << "the run goes no further";
    kit.settle();
    kit.form->Timer1Timer();
    EXPECT_TRUE(kit.form->BitBtn2->isEnabled()) << "the recording can still be saved";

    // Closing asks before dropping what could not be saved.
    kit.prompts.confirmAnswers = {false};
    // The queued false is the user refusing to drop the recording, so close() returns false and
    // the form stays usable for the clicks below.
    EXPECT_FALSE(kit.form->close());
    ASSERT_FALSE(kit.prompts.confirmations.isEmpty());
    EXPECT_TRUE(kit.prompts.confirmations.last().contains(out));
    EXPECT_EQ(kit.halts, 0);

    // "Stop and save" fails the same way and the program stays.
    kit.form->BitBtn2->click();
    EXPECT_EQ(kit.prompts.errors.size(), 2);
    EXPECT_EQ(kit.halts, 0);

    // Once the folder is there, "Stop and save" writes the whole recording.
    fs::create_directory(folder);
    kit.form->BitBtn2->click();
    EXPECT_EQ(kit.halts, 1);
    EXPECT_EQ(kit.exitCode, 0);
    // The failed attempts must not have shortened or emptied the recording: its length is compared
    // with the song and its tail as played() works them out.
    EXPECT_NEAR(decodedMs(folder / "song.mp3"), RunTestKit::played(kTest), 75);
}

// A directory under the target's name makes the save fail in another way than a missing folder
// does, and must come through with nothing written inside.
TEST(RunFaults, AFailedSaveAtTheEndLeavesAnExistingFileUntouched)
{
    RunTestKit kit;
    const fs::path target = kit.dir / "taken.mp3";
    fs::create_directory(target);  // a folder where the file should go
    kit.add({kit.midi(kClick)}, QString::fromStdString(target.string()));
    kit.form->BitBtn1->click();
    ASSERT_TRUE(kit.runUntil([&] { return !kit.prompts.errors.isEmpty(); }, 10));
    EXPECT_TRUE(kit.prompts.errors.first().contains("taken"));
    EXPECT_TRUE(kit.prompts.informations.isEmpty());
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));

    // A new run first tries to save what is still unsaved, and starts nothing
    // while it cannot.
    kit.form->BitBtn1->click();
    // The second error comes from the new click; the recorder staying in mpStopped shows that no
    // recording replaced the unsaved one.
    EXPECT_EQ(kit.prompts.errors.size(), 2);
    EXPECT_EQ(kit.form->MediaPlayer1->Mode(), media::mpStopped);
}

struct MinuteCase {
    const char* text;
    const char* error;  // nullptr: accepted
};

class MinuteCount : public ::testing::TestWithParam<MinuteCase> { };

// The error is expected as soon as click() returns, with no sound rendered. HasDevice() false and
// Tag 0 show that the recorder was neither opened nor flagged as running.
TEST_P(MinuteCount, IsCheckedBeforeAnythingStarts)
{
    RunTestKit kit;
    kit.form->Edit1->setText(GetParam().text);
    kit.form->SpeedButton1->click();
    ASSERT_EQ(kit.prompts.errors.size(), 1);
    EXPECT_EQ(kit.prompts.errors.first(), GetParam().error);
    EXPECT_TRUE(kit.form->SpeedButton1->isEnabled());
    EXPECT_FALSE(kit.form->MediaPlayer1->HasDevice());
    EXPECT_EQ(kit.form->MediaPlayer1->Tag, 0);
    EXPECT_FALSE(kit.form->BitBtn2->isEnabled());
}

// The first four texts fail as integers, 99999999999 being too large for 32 bits. The last two are
// integers just outside the limits, one below 0 and one above 35791. The messages are compared
// whole, so a new wording must be entered here too.
INSTANTIATE_TEST_SUITE_P(
    BadText, MinuteCount,
    ::testing::Values(MinuteCase{"abc", "'abc' is not a valid integer value"},
                      MinuteCase{"", "'' is not a valid integer value"},
                      MinuteCase{"3.5", "'3.5' is not a valid integer value"},
                      MinuteCase{"99999999999", "'99999999999' is not a valid integer value"},
                      MinuteCase{"-1", "The recording time must be from 0 to 35791 minutes; -1 is out of range."},
                      MinuteCase{"35792",
                                 "The recording time must be from 0 to 35791 minutes; 35792 is out of range."}));

TEST(TimedRecording, RecordsTheInputForTheMinutesIntoOutputMp3WhileTheWindowGoesOn)
{
    RunTestKit kit;
    kit.form->Edit1->setText("1");
    // The kit stopped this timer; it is started again, faster than its usual 200 ms, so that the
    // refresh happens by itself during the wait.
    kit.form->Timer1->start(50);
    bool showedConverting = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { showedConverting |= kit.form->Label6->isVisible(); });
    watch.start(20);
    // The pump renders the sound while the wait runs its own event loop.
    QTimer::singleShot(0, [&] { kit.form->SpeedButton1->click(); });
    // The click is queued, not made directly: its wait counts sound time, and the pump that moves
    // the clock starts only in runUntil, so a direct click would wait for a minute that never
    // passes. 90 s leaves room beyond the 60 s asked for.
    ASSERT_TRUE(kit.runUntil([&] { return !kit.prompts.informations.isEmpty(); }, 90));

    EXPECT_EQ(kit.prompts.informations, QStringList{"Conversion complete."});
    EXPECT_TRUE(showedConverting) << "the status refresh ran during the wait";
    EXPECT_EQ(kit.form->Label3->Caption(), "Source: audio input");
    EXPECT_TRUE(kit.form->SpeedButton1->isEnabled());
    EXPECT_NEAR(decodedMs(kit.dir / "Output.mp3"), 60'000, 50);
    // The card's mix was recorded at the format's rate, with nothing to resample.
    EXPECT_EQ(kit.card->sampleRate(), engine::conversionCardRate(codec::kOutputFormats.front().sampleRate));
}

TEST(TimedRecording, StopAndSaveSavesOutputMp3OnceAndEndsTheWaitAndTheProgram)
{
    RunTestKit kit;
    kit.form->Edit1->setText("1");
    bool clickReturned = false;
    QTimer::singleShot(0, [&] {
        kit.form->SpeedButton1->click();
        clickReturned = true;
    });
    // "Stop and save" three seconds into the minute, from within the wait.
    QTimer stop;
    // This zero-interval timer also fires inside the wait's event loop, which is how a second
    // click can come while the first has not returned. The halts check keeps it from clicking
    // again after the save.
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (kit.audioSeconds() >= 3.0 && kit.halts == 0) {
            // The refresh comes first so that BitBtn2 is enabled; Qt ignores click() on a disabled
            // button.
            kit.form->Timer1Timer();
            kit.form->BitBtn2->click();
        }
    });
    stop.start(0);
    // 20 s of sound is far less than the minute, so only a wait cut short by the stop passes.
    ASSERT_TRUE(kit.runUntil([&] { return clickReturned; }, 20)) << "the wait ended";
    stop.stop();

    EXPECT_EQ(kit.halts, 1);
    EXPECT_EQ(kit.exitCode, 0);
    EXPECT_TRUE(kit.prompts.errors.isEmpty()) << kit.prompts.errors.join("; ").toStdString();
    EXPECT_TRUE(kit.prompts.informations.isEmpty());
    EXPECT_TRUE(kit.form->SpeedButton1->isEnabled());
    EXPECT_NEAR(decodedMs(kit.dir / "Output.mp3"), 3000, 50);

    // Past the minute nothing saves Output.mp3 again.
    fs::remove(kit.dir / "Output.mp3");
    // The stop came at about 3 s, so 65 s more ends near 68 s, past the moment at which the minute
    // would have run out.
    kit.run(65);
    EXPECT_FALSE(fs::exists(kit.dir / "Output.mp3"));
    EXPECT_TRUE(kit.prompts.informations.isEmpty());
    EXPECT_EQ(kit.halts, 1);
}

TEST(TimedRecording, IsIgnoredDuringAListRunSoItsTargetIsNotLost)
{
    RunTestKit kit;
    const QString out = kit.target("kept.mp3");
    kit.add({kit.midi(kTest)}, out);
    kit.form->BitBtn1->click();
    kit.run(0.5);
    // 0 is within the accepted range, so a refusal cannot come from the minute count.
    kit.form->Edit1->setText("0");
    kit.form->SpeedButton1->click();
    EXPECT_TRUE(kit.form->SpeedButton1->isEnabled());
    ASSERT_TRUE(kit.runUntil([&] { return kit.runEnded() && !kit.form->BitBtn2->isEnabled(); }));
    EXPECT_FALSE(fs::exists(kit.dir / "Output.mp3"));
    EXPECT_NEAR(decodedMs(out.toStdString()), RunTestKit::played(kTest), 75);
}

TEST(StatusRefresh, ShowsTheRunAndFollowsTheFlagWithinOneTick)
{
    RunTestKit kit;
    kit.add({kit.midi(kTest)}, kit.target("status.mp3"));
    kit.form->Timer1Timer();
    EXPECT_EQ(kit.form->Label4->Caption(), "");
    EXPECT_EQ(kit.form->Label7->Caption(), TimeToStr(0));

    kit.form->BitBtn1->click();
    kit.run(1.0);
    kit.form->Timer1Timer();
    EXPECT_EQ(kit.form->Label3->Caption(), QString::fromUtf8("Source: fluidsynth__ⓉⒺⓈⓉ.mid"));
    // TimeToStr takes days: one second of rendered sound is 1.0 / 86400.
    EXPECT_EQ(kit.form->Label4->Caption(), "Target: status.mp3 (" + TimeToStr(1.0 / 86400) + ")");
    EXPECT_TRUE(kit.form->Label6->isVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{kit.form->ComboBox1, kit.form->ListBox1, kit.form->BitBtn4,
                                                      kit.form->BitBtn1, kit.form->BitBtn3})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(kit.form->BitBtn2->isEnabled());

    // While "Conversion complete." is shown the recorder's notification has
    // not been handled yet: the controls stay disabled until it has.
    bool disabledWhileShown = false;
    // The hook runs while the box is up, so the refresh shows the state a user would see behind
    // the message.
    kit.prompts.whileInformationShown = [&] {
        kit.form->Timer1Timer();
        disabledWhileShown = !kit.form->BitBtn1->isEnabled();
    };
    // The message alone is not the end: it comes before Tag is cleared, so both are waited for.
    ASSERT_TRUE(kit.runUntil([&] { return !kit.prompts.informations.isEmpty() && kit.runEnded(); }));
    EXPECT_TRUE(disabledWhileShown);
    kit.form->Timer1Timer();
    EXPECT_TRUE(kit.form->BitBtn1->isEnabled());
    EXPECT_FALSE(kit.form->Label6->isVisible());
    EXPECT_EQ(kit.form->Label1->Caption(), "100%");
    EXPECT_EQ(kit.form->Label4->Caption(), "");
    // The run's total time stays.
    EXPECT_NE(kit.form->Label7->Caption(), TimeToStr(0));
}

TEST(StatusRefresh, PercentRoundsHalvesToEvenAndClampsAtTheMaximum)
{
    RunTestKit kit;
    kit.add({kit.midi(kTest)}, kit.target("percent.mp3"));
    kit.convert();
    ASSERT_EQ(kit.form->MediaPlayer2->Position(), 2400);
    // position / maximum of the bar -> shown
    const std::vector<std::pair<int, const char*>> cases{
        {4800, "50%"}, {19200, "12%"}, {6400, "38%"}, {1200, "100%"}, {2400, "100%"}};
    // The position stays at 2400. Over 19200 that is 12.5, which goes to the even 12, and over
    // 6400 it is 37.5, which goes to the even 38. With a maximum of 1200 the plain quotient would
    // be 200%, but the position stops at the maximum and 100% is shown.
    for (const auto& [maximum, shown] : cases) {
        kit.form->ProgressBar1->SetMax(maximum);
        kit.form->Timer1Timer();
        EXPECT_EQ(kit.form->Label1->Caption(), shown) << "maximum " << maximum;
    }
}

TEST(StatusRefresh, AMidiFileOfNoLengthPlaysAndShowsAWholePercentage)
{
    RunTestKit kit;
    const QString out = kit.target("empty.mp3");
    kit.add({kit.midi("real/handmade__one-note-no-length.mid"), kit.midi(kClick)}, out);
    kit.form->BitBtn1->click();
    // The pump has not run yet, so this refresh sees the file of no length as the current one,
    // where position over length has a zero divisor.
    kit.form->Timer1Timer();
    EXPECT_TRUE(kit.prompts.errors.isEmpty()) << kit.prompts.errors.join("; ").toStdString();
    ASSERT_TRUE(kit.runUntil([&] { return kit.runEnded() && !kit.form->BitBtn2->isEnabled(); }, 10));
    EXPECT_TRUE(kit.prompts.errors.isEmpty()) << kit.prompts.errors.join("; ").toStdString();
    EXPECT_NEAR(decodedMs(out.toStdString()),
                RunTestKit::played("real/handmade__one-note-no-length.mid") + RunTestKit::played(kClick), 75);
}

TEST(StatusRefresh, AFailedOpenShowsNoPositionAndRaisesNothing)
{
    RunTestKit kit;
    kit.add({kit.midi("malformed/jazzsoft__test-empty-file.mid")}, kit.target("x.mp3"));
    kit.form->BitBtn1->click();
    // The open fails within the click itself, before any sound is rendered. The refresh must then
    // cope with a player without an open file and add no second error.
    ASSERT_EQ(kit.prompts.errors.size(), 1);
    kit.form->Timer1Timer();
    EXPECT_EQ(kit.prompts.errors.size(), 1);
    EXPECT_EQ(kit.form->Label1->Caption(), "0%");
}

}
}
