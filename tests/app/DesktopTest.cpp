// The window among the desktop's other programs: files dropped on the list
// or given on the command line, and the SoundFont chosen in the window.

#include "tests/app/RunTestKit.h"
#include "tests/codec/AudioCheck.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace velmora::app::test {
namespace {

namespace fs = std::filesystem;

// Drags local files over `target` and drops them there, as a file manager
// does; false when the window did not take the drag.
bool dropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QStringList entries(const TForm1& form)
{
    QStringList lines;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        lines << form.ListBox1->item(i)->text();
    return lines;
}

TEST(Desktop, MidiFilesDroppedOnTheListAreAddedForOneTargetAndOthersAreRefusedByName)
{
    RunTestKit kit;
    const QString scale = RunTestKit::midi("real/jazzsoft__test-c-major-scale.mid");
    const QString target = kit.target("dropped.mp3");
    QWidget* list = kit.form->ListBox1->viewport();

    kit.prompts.saveAnswers = {target};
    ASSERT_TRUE(dropFiles(list, {scale, "/home/u/notes.txt", "/home/u/Song.MIDI"}));
    EXPECT_EQ(entries(*kit.form), (QStringList{scale + " -> " + target, "/home/u/Song.MIDI -> " + target}));
    EXPECT_EQ(kit.prompts.saveFilters, QStringList{"MP3|*.mp3|FLAC|*.flac|WAV|*.wav|Opus|*.opus|Ogg Vorbis|*.ogg"})
        << "the target is asked for as Add does";
    ASSERT_EQ(kit.prompts.errors.size(), 1);
    EXPECT_TRUE(kit.prompts.errors[0].contains("/home/u/notes.txt")) << kit.prompts.errors[0].toStdString();

    // Cancelling the target adds nothing.
    EXPECT_TRUE(dropFiles(list, {scale}));
    EXPECT_EQ(kit.form->ListBox1->count(), 2);

    // During a recording the list stays as it is.
    kit.form->MediaPlayer1->Tag = 1;
    kit.prompts.saveAnswers = {target};
    EXPECT_TRUE(dropFiles(list, {scale}));
    kit.form->MediaPlayer1->Tag = 0;
    EXPECT_EQ(kit.form->ListBox1->count(), 2);
    EXPECT_EQ(kit.prompts.saveAnswers.size(), 1u) << "no target was asked for";
    EXPECT_TRUE(kit.prompts.errors.last().contains("during a conversion")) << kit.prompts.errors.last().toStdString();

    // A drag of anything but files is not taken.
    QMimeData text;
    text.setText("just text");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST(Desktop, FilesFromTheCommandLineAreAddedWithFullPathsAndConvert)
{
    RunTestKit kit;
    // As a file manager may pass them: relative to the current folder.
    fs::copy_file(RunTestKit::midi("real/fluidsynth__1424.mid").toStdString(), kit.dir / "click.mid");
    const QString target = kit.target("opened.mp3");
    kit.prompts.saveAnswers = {target};
    kit.form->OpenFiles({"click.mid"});
    const QString full = QString::fromStdString((kit.dir / "click.mid").string());
    EXPECT_EQ(entries(*kit.form), QStringList{full + " -> " + target});
    kit.convert();
    EXPECT_TRUE(kit.prompts.errors.isEmpty()) << kit.prompts.errors.join("; ").toStdString();
    EXPECT_GE(decodedMs(target.toStdString()), 160 - 1) << "the song, then its decay";
}

TEST(Desktop, TheStatusBarNamesTheSoundFontAndTheWindowSwitchesItOrKeepsItWhenAFileFails)
{
    RunTestKit kit;
    QLabel* shown = kit.form->SoundFonts->label();
    kit.settle();
    EXPECT_EQ(shown->text(), "SoundFont: TimGM6mb.sf2");

    // Loading a large SoundFont takes seconds of real time.
    const auto waitFor = [&](const std::function<bool()>& condition) {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < 60000) {
            kit.settle();
            QThread::msleep(20);
        }
        return condition();
    };
    const auto showsAfterLoad = [&](const QString& text) { return waitFor([&] { return shown->text() == text; }); };

    // "Choose SoundFont..." in the status bar's menu.
    kit.prompts.openAnswers = {{"/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"}};
    kit.form->SoundFonts->chooseAction()->trigger();
    EXPECT_EQ(kit.prompts.openFilters.last(), "SoundFont|*.sf2;*.sf3");
    EXPECT_TRUE(showsAfterLoad("SoundFont: MuseScore_General_Lite.sf3"));
    EXPECT_EQ(kit.card->soundFont(), "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3");

    // A broken SoundFont dropped on the window: named in an error box, the
    // one in use stays.
    const auto broken = kit.dir / "broken.sf2";
    std::ofstream(broken) << "no SoundFont";
    EXPECT_TRUE(dropFiles(kit.form.get(), {QString::fromStdString(broken.string())}));
    ASSERT_TRUE(waitFor([&] { return !kit.prompts.errors.isEmpty(); }));
    EXPECT_TRUE(kit.prompts.errors.last().contains(QString::fromStdString(broken.string())))
        << kit.prompts.errors.last().toStdString();
    EXPECT_TRUE(showsAfterLoad("SoundFont: MuseScore_General_Lite.sf3"));
    EXPECT_EQ(kit.card->soundFont(), "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3");

    // Not during a recording.
    kit.form->MediaPlayer1->Tag = 1;
    kit.form->SoundFonts->choose("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    kit.form->MediaPlayer1->Tag = 0;
    EXPECT_TRUE(kit.prompts.errors.last().contains("during a recording")) << kit.prompts.errors.last().toStdString();

    // A conversion with the SF3 gives sound.
    const QString target = kit.target("sf3.mp3");
    kit.add({RunTestKit::midi("real/jazzsoft__test-c-major-scale.mid")}, target);
    kit.convert();
    const auto audio = codec::test::decodeMp3(target.toStdString());
    EXPECT_GE(1000.0 * audio.frames() / audio.rate, 4000 - 1) << "the song, then its decay";
    float peak = 0;
    for (float s : audio.samples)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.005f) << "the recording at the window's starting level is not silent";
    EXPECT_EQ(kit.card->soundFont(), "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3");
}

}
}
