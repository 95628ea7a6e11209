// "Faster than real time": the same list through the same devices on a
// clock that renders as fast as the CPU allows, off the UI thread, gives the
// files a real-time run gives, while the window behaves as in that run.

#include "tests/app/RunTestKit.h"

#include "tests/codec/AudioCheck.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::app::test {
namespace {

namespace fs = std::filesystem;

const std::string kScale = "real/jazzsoft__test-c-major-scale.mid";    // 4000 ms
const std::string kType2 = "real/jazzsoft__test-2-tracks-type-2.mid";  // 9000 ms
const std::string kClick = "real/fluidsynth__1424.mid";                // 160 ms

constexpr int kWaitMs = 120'000;  // liveness only

bool runOver(RunTestKit& kit)
{
    return kit.runEnded() && !kit.form->BitBtn2->isEnabled();
}

// Two targets, the first joining two files.
void addList(RunTestKit& kit)
{
    kit.add({kit.midi(kScale), kit.midi(kClick)}, kit.target("a.mp3"));
    kit.add({kit.midi(kType2)}, kit.target("b.mp3"));
}

// Lets a fast run go on with the window's events handled and its status
// refreshed as its timer would, `afterTick` looking at each refresh; the card
// that the kit's clock drives stands idle meanwhile.
bool waitForFastRun(RunTestKit& kit, const std::function<bool()>& condition,
                    const std::function<void()>& afterTick = {})
{
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        kit.form->Timer1Timer();
        if (afterTick)
            afterTick();
    });
    ticks.start(1);
    const bool met = QTest::qWaitFor(condition, kWaitMs);
    ticks.stop();
    kit.settle();
    return met;
}

TEST(FastRun, GivesTheSameFilesAsARealTimeRunAndShowsTheMusicsTime)
{
    RunTestKit real;
    addList(real);
    real.convert();
    ASSERT_TRUE(real.prompts.errors.isEmpty()) << real.prompts.errors.join("; ").toStdString();
    const double realSeconds = real.audioSeconds();

    RunTestKit fast;
    addList(fast);
    fast.form->CheckBox1->click();
    ASSERT_TRUE(fast.form->CheckBox1->Checked());
    fast.form->BitBtn1->click();
    const double idleBefore = fast.audioSeconds();

    // While it runs, the window shows it as it shows a real-time run.
    bool sawBothTargets = false;
    QStringList sources;
    const auto look = [&] {
        if (fast.form->MediaPlayer1->Tag != 1)
            return;
        EXPECT_FALSE(fast.form->CheckBox1->isEnabled()) << "the check box is disabled while recording";
        EXPECT_FALSE(fast.form->BitBtn1->isEnabled());
        EXPECT_TRUE(fast.form->BitBtn2->isEnabled());
        EXPECT_TRUE(fast.form->Label6->isVisible());
        if (!sources.contains(fast.form->Label3->Caption()))
            sources << fast.form->Label3->Caption();
        sawBothTargets = sawBothTargets || fast.form->Label4->Caption().startsWith("Target: b.mp3 (");
    };
    ASSERT_TRUE(waitForFastRun(
        fast, [&] { return runOver(fast); }, look));

    EXPECT_EQ(fast.prompts.informations, QStringList{"Conversion complete."});
    EXPECT_TRUE(fast.prompts.errors.isEmpty()) << fast.prompts.errors.join("; ").toStdString();
    EXPECT_EQ(fast.halts, 0);
    EXPECT_TRUE(sawBothTargets);
    EXPECT_TRUE(sources.contains("Source: jazzsoft__test-2-tracks-type-2.mid")) << sources.join(", ").toStdString();
    EXPECT_EQ(fast.audioSeconds(), idleBefore) << "the run went through the window's own card";
    EXPECT_TRUE(fast.form->CheckBox1->isEnabled());
    EXPECT_TRUE(fast.form->BitBtn1->isEnabled());

    for (const char* name : {"a.mp3", "b.mp3"}) {
        SCOPED_TRACE(name);
        const auto realFile = fs::path(real.target(name).toStdString());
        const auto fastFile = fs::path(fast.target(name).toStdString());
        ASSERT_TRUE(fs::exists(fastFile));
        EXPECT_NEAR(decodedMs(fastFile), decodedMs(realFile), 1.0);
        EXPECT_TRUE(codec::test::readFile(fastFile) == codec::test::readFile(realFile)) << "not the same bytes";
    }

    // The total time shown is the music's, as long as the real-time run's.
    fast.form->Timer1Timer();
    QStringList near;
    for (int s = static_cast<int>(realSeconds) - 1; s <= static_cast<int>(realSeconds) + 1; ++s)
        near << TimeToStr(s / 86'400.0);
    EXPECT_TRUE(near.contains(fast.form->Label7->Caption()))
        << fast.form->Label7->Caption().toStdString() << " for " << realSeconds << " s";
}

TEST(FastRun, NextSkipsAndStopAndSaveKeepsWhatWasRecorded)
{
    RunTestKit kit;
    const QString a = kit.target("a.mp3");
    const QString song = kit.midi("real/mutopia__the-entertainer.mid");
    kit.add({song, song}, a);
    kit.form->CheckBox1->click();
    kit.form->BitBtn1->click();

    // Next ends the first song early; the run goes on with the second.
    ASSERT_TRUE(waitForFastRun(kit, [&] { return kit.form->MediaPlayer2->Position() > 2000; }));
    const int length = kit.form->MediaPlayer2->Length();
    const int first = kit.form->MediaPlayer2->Position();
    kit.form->MediaPlayer2->ClickButton(media::btNext);
    ASSERT_TRUE(waitForFastRun(kit, [&] { return kit.form->ListBox1->ItemIndex() == 1; }));
    ASSERT_TRUE(waitForFastRun(kit, [&] { return kit.form->MediaPlayer2->Position() > 2000; }));

    // "Stop and save" saves what was recorded and ends the program.
    const int second = kit.form->MediaPlayer2->Position();
    ASSERT_LT(second, length - 1000) << "the song played out before the click";
    kit.form->BitBtn2->click();
    EXPECT_EQ(kit.halts, 1);
    ASSERT_TRUE(fs::exists(a.toStdString()));
    // Each song was recorded up to its click, and on while the click
    // travelled: at the fast card's pace that may be a second or two of
    // music, far less than the rest of either song.
    ASSERT_LT(first, length - 1000);
    const double ms = decodedMs(a.toStdString());
    EXPECT_GT(ms, first + second - 50);
    EXPECT_LT(ms, first + second + 20'000);
    EXPECT_TRUE(kit.prompts.errors.isEmpty()) << kit.prompts.errors.join("; ").toStdString();
}

TEST(FastRun, RunsOneFormatAfterAnother)
{
    // Format 1 (24 kHz), then 2 (16 kHz: the fast card is replaced by one at
    // 32 kHz while the last run's devices still stand on it), then 1 again:
    // each run's target is whole, whatever card the previous run left.
    // No status refresh comes during these runs, as none may come while a
    // fast run renders its last seconds: the total shown afterwards is still
    // the music's.
    RunTestKit kit;
    const QString song = kit.midi(kScale);
    kit.form->CheckBox1->click();
    int run = 0;
    for (int item : {0, 1, 0}) {
        SCOPED_TRACE(item);
        const QString target = kit.target("run" + std::to_string(++run) + ".mp3");
        kit.form->BitBtn4->click();
        kit.add({song}, target);
        kit.form->ComboBox1->setCurrentIndex(item);
        kit.prompts.informations.clear();
        kit.form->BitBtn1->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return runOver(kit); }, kWaitMs));
        kit.settle();
        EXPECT_EQ(kit.prompts.informations, QStringList{"Conversion complete."});
        const auto decoded = codec::test::decodeMp3(target.toStdString());
        EXPECT_EQ(decoded.rate, item == 0 ? 24000 : 16000);
        // 4 s of scale and its decay.
        const double seconds = static_cast<double>(decoded.frames()) / decoded.rate;
        EXPECT_NEAR(seconds, 4.5, 0.3);
        kit.form->Timer1Timer();
        EXPECT_EQ(kit.form->Label7->Caption(), TimeToStr(static_cast<int>(seconds) / 86'400.0));
    }
    EXPECT_TRUE(kit.prompts.errors.isEmpty()) << kit.prompts.errors.join("; ").toStdString();
}

}
}
