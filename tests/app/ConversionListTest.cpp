// Building the conversion list through the two file dialogs.

#include "app/Unit1.h"
#include "tests/app/WindowContext.h"

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

using test::WindowContext;

// Drives the window's add and clear buttons with scripted dialog answers and compares the
// resulting list lines. Each test queues its answers in `prompts` before clicking, since one click
// on BitBtn3 runs the open dialog and then, if files were chosen, the save dialog. The list's
// text, "source -> target", is what gets checked.
QStringList lines(TForm1& form)
{
    return form.ListBox1->Items();
}

TEST(ConversionList, EachChosenFileIsBoundToTheChosenTargetInDialogOrder)
{
    // Declared before the form, so it is destroyed after the form that was built on its context.
    WindowContext c;
    auto& prompts = c.prompts;
    TForm1 form(c.context);
    prompts.openAnswers.push_back({"/music/b.mid", "/music/a.mid", "/music/c.midi"});
    // One answer serves three files: the target is asked for once per click, not once per file.
    prompts.saveAnswers.push_back("/out/all.mp3");

    form.BitBtn3->click();

    EXPECT_EQ(
        lines(form),
        QStringList({"/music/b.mid -> /out/all.mp3", "/music/a.mid -> /out/all.mp3", "/music/c.midi -> /out/all.mp3"}));
    // A single recorded filter also shows that the open dialog came up just once.
    EXPECT_EQ(prompts.openFilters, QStringList{"MIDI|*.mid;*.midi"});
    // The save dialog offers every codec's type; MP3 first, as before.
    EXPECT_EQ(prompts.saveFilters, QStringList{"MP3|*.mp3|FLAC|*.flac|WAV|*.wav|Opus|*.opus|Ogg Vorbis|*.ogg"});
    EXPECT_EQ(prompts.saveSuffixes, QStringList{"mp3"});
    EXPECT_TRUE(form.OpenDialog1->AllowMultiSelect);
}

TEST(ConversionList, CancelAtEitherDialogAddsNothing)
{
    WindowContext c;
    auto& prompts = c.prompts;
    TForm1 form(c.context);
    prompts.openAnswers.push_back({});  // cancel at the open dialog
    form.BitBtn3->click();
    EXPECT_TRUE(prompts.saveFilters.isEmpty()) << "no save dialog after a cancelled open dialog";

    // This round gets past the open dialog, so the empty list below covers both cancels.
    prompts.openAnswers.push_back({"/music/a.mid"});
    prompts.saveAnswers.push_back({});  // cancel at the save dialog
    form.BitBtn3->click();

    EXPECT_TRUE(lines(form).isEmpty());
}

TEST(ConversionList, AddingTheSameFilesTwiceKeepsBothAndLaterTargetsFollow)
{
    WindowContext c;
    auto& prompts = c.prompts;
    TForm1 form(c.context);
    for (int i = 0; i < 2; ++i) {
        prompts.openAnswers.push_back({"/m/a.mid"});
        prompts.saveAnswers.push_back("/o/x.mp3");
    }
    prompts.openAnswers.push_back({"/m/b.mid"});
    prompts.saveAnswers.push_back("/o/y.mp3");
    // Clicks take the queued pairs in order: x.mp3 twice, then y.mp3.
    for (int i = 0; i < 3; ++i)
        form.BitBtn3->click();

    EXPECT_EQ(lines(form), QStringList({"/m/a.mid -> /o/x.mp3", "/m/a.mid -> /o/x.mp3", "/m/b.mid -> /o/y.mp3"}));
}

TEST(ConversionList, PathsWithBlanksAndCyrillicSurviveUnchanged)
{
    WindowContext c;
    auto& prompts = c.prompts;
    TForm1 form(c.context);
    const QString source = QStringLiteral("/home/пётр/Мои песни/вальс № 2.mid");
    // The two adjacent blanks would reveal any collapsing of whitespace.
    const QString target = QStringLiteral("/home/пётр/Музыка/итог  (1).mp3");
    prompts.openAnswers.push_back({source});
    prompts.saveAnswers.push_back(target);
    form.BitBtn3->click();

    // Must stop here on failure, as first() needs a non-empty list.
    ASSERT_EQ(lines(form).size(), 1);
    EXPECT_EQ(lines(form).first(), source + " -> " + target);
}

TEST(ConversionList, ClearRemovesEveryEntryAndAnEmptyListStaysEmpty)
{
    WindowContext c;
    auto& prompts = c.prompts;
    TForm1 form(c.context);
    form.BitBtn4->click();
    EXPECT_TRUE(lines(form).isEmpty());

    prompts.openAnswers.push_back({"/m/a.mid", "/m/b.mid"});
    prompts.saveAnswers.push_back("/o/x.mp3");
    form.BitBtn3->click();
    // Without entries here, the final emptiness check would prove nothing about clearing.
    ASSERT_EQ(lines(form).size(), 2);
    form.BitBtn4->click();
    EXPECT_TRUE(lines(form).isEmpty());
}

}
}
