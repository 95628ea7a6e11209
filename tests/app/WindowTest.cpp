// The window as a user first sees it.

#include "app/Unit1.h"
#include "tests/app/WindowContext.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace velmora::app {
namespace {

using test::WindowContext;

// One row of the layout table. `control` fetches the widget from the form handed to it, and
// `visible` and `enabled` are the states expected at start-up.
struct Designed {
    const char* name;
    std::function<QWidget*(TForm1&)> control;
    QRect geometry;  // labels: only the top-left corner is fixed, they size to their caption
    bool visible;
    bool enabled;
    const char* caption;  // nullptr: none to check
};

// Tries the widget types that carry text; a check box counts as a button. Any other type gives an
// empty string, the same as an empty caption, so rows for such widgets use nullptr to skip the
// comparison.
QString captionOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    return {};
}

TEST(Window, EveryControlSitsWhereItWasDesigned)
{
    WindowContext c;
    TForm1 form(c.context);
    form.show();
    const std::vector<Designed> table{
        {"Label1", [](TForm1& f) -> QWidget* { return f.Label1; }, {296, 200, 14, 13}, true, true, "0%"},
        {"Label2", [](TForm1& f) -> QWidget* { return f.Label2; }, {328, 8, 73, 13}, true, true, "Record Volume"},
        {"Label3", [](TForm1& f) -> QWidget* { return f.Label3; }, {8, 200, 34, 13}, true, true, "Source"},
        {"Label4", [](TForm1& f) -> QWidget* { return f.Label4; }, {8, 240, 31, 13}, true, true, "Target"},
        {"Label5", [](TForm1& f) -> QWidget* { return f.Label5; }, {182, 314, 42, 13}, true, true, "total time"},
        {"Label6", [](TForm1& f) -> QWidget* { return f.Label6; }, {8, 292, 120, 24}, false, true, "Converting..."},
        {"Label7", [](TForm1& f) -> QWidget* { return f.Label7; }, {176, 288, 7, 24}, true, true, ""},
        {"ListBox1", [](TForm1& f) -> QWidget* { return f.ListBox1; }, {8, 28, 325, 165}, true, true, nullptr},
        {"ProgressBar1", [](TForm1& f) -> QWidget* { return f.ProgressBar1; }, {8, 216, 305, 17}, true, true, nullptr},
        {"TrackBar1", [](TForm1& f) -> QWidget* { return f.TrackBar1; }, {344, 32, 49, 157}, true, true, nullptr},
        {"ComboBox1", [](TForm1& f) -> QWidget* { return f.ComboBox1; }, {100, 261, 209, 21}, true, true, nullptr},
        {"Edit1", [](TForm1& f) -> QWidget* { return f.Edit1; }, {352, 260, 33, 21}, true, true, "3"},
        {"SpeedButton1", [](TForm1& f) -> QWidget* { return f.SpeedButton1; }, {328, 260, 23, 22}, true, true, ""},
        {"BitBtn1", [](TForm1& f) -> QWidget* { return f.BitBtn1; }, {8, 261, 85, 22}, true, true, "Convert..."},
        {"BitBtn2", [](TForm1& f) -> QWidget* { return f.BitBtn2; }, {276, 292, 108, 25}, true, false, "Stop and save"},
        {"BitBtn3", [](TForm1& f) -> QWidget* { return f.BitBtn3; }, {8, 4, 117, 20}, true, true, "Add MIDI files..."},
        {"BitBtn4", [](TForm1& f) -> QWidget* { return f.BitBtn4; }, {132, 4, 113, 20}, true, true, "Clear  list"},
        {"MediaPlayer1",
         [](TForm1& f) -> QWidget* { return f.MediaPlayer1; },
         {160, 276, 197, 21},
         false,
         true,
         nullptr},
        {"MediaPlayer2", [](TForm1& f) -> QWidget* { return f.MediaPlayer2; }, {328, 214, 57, 21}, true, true, nullptr},
        // Beyond the design, in a strip under the designed client area
        // (407 x 348) that pushes only the status bar down.
        {"CheckBox1",
         [](TForm1& f) -> QWidget* { return f.CheckBox1; },
         {8, 329, 160, 18},
         true,
         true,
         "Faster than real time"},
        {"StatusBar1", [](TForm1& f) -> QWidget* { return f.StatusBar1; }, {0, 349, 407, 19}, true, true, nullptr},
    };
    // The height is the status bar's top plus its own height, 349 + 19 = 368, so moving the bar
    // changes this number too.
    EXPECT_EQ(form.size(), QSize(407, 368));
    EXPECT_FALSE(form.CheckBox1->Checked()) << "the designed real-time run is the default";
    EXPECT_EQ(form.windowTitle(), "Velmora");
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        QWidget* w = row.control(form);
        // ASSERT, not EXPECT: the lines after it use the pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), &form);
        // Label sizes depend on the font, so the width is left out and the height may exceed the
        // designed one by up to 6 pixels. Other widgets must match their rectangle exactly.
        if (qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(w->pos(), row.geometry.topLeft());
            EXPECT_LE(w->height(), row.geometry.height() + 6);
        } else {
            EXPECT_EQ(w->geometry(), row.geometry);
        }
        // isVisibleTo asks whether the widget would show along with the form, so it reads the
        // widget's own hidden state and not whether the window is on screen.
        EXPECT_EQ(w->isVisibleTo(&form), row.visible);
        EXPECT_EQ(w->isEnabled(), row.enabled);
        if (row.caption) {
            EXPECT_EQ(captionOf(w), row.caption);
        }
    }
}

// The order is as binding as the texts: other tests choose a format by item number, for example
// item 0 for 24 kHz and item 1 for 16 kHz, and RunTestKit::played() indexes the format list by the
// same number. The texts are compared with their runs of spaces.
TEST(Window, FormatChoiceOffersTheDesignedFormatsThenTheTwoLargerOnesAndNoFreeText)
{
    WindowContext c;
    TForm1 form(c.context);
    ASSERT_EQ(form.ComboBox1->count(), 6);
    EXPECT_EQ(form.ComboBox1->itemText(0), "MP3   56 kbps   24 kHz   stereo");
    EXPECT_EQ(form.ComboBox1->itemText(1), "MP3   56 kbps   16 kHz   stereo");
    EXPECT_EQ(form.ComboBox1->itemText(2), "MP3   32 kbps   16 kHz   stereo");
    EXPECT_EQ(form.ComboBox1->itemText(3), "MP3   32 kbps   24 kHz    mono");
    EXPECT_EQ(form.ComboBox1->itemText(4), "MP3   128 kbps   44.1 kHz   stereo");
    EXPECT_EQ(form.ComboBox1->itemText(5), "MP3   192 kbps   48 kHz   stereo");
    EXPECT_EQ(form.ComboBox1->ItemIndex(), 0);
    EXPECT_FALSE(form.ComboBox1->isEditable());
}

// Low positions are loud here, so the minimum of 0 belongs at the top. The slider is therefore
// drawn inverted, and the keyboard has to agree with the picture.
TEST(Window, RecordVolumeBarIsVerticalWithItsMinimumAtTheTop)
{
    WindowContext c;
    TForm1 form(c.context);
    auto* bar = form.TrackBar1;
    EXPECT_EQ(bar->Orientation(), TTrackBarOrientation::trVertical);
    EXPECT_EQ(bar->Min(), 0);
    EXPECT_EQ(bar->Max(), 255);
    // The card's MIDI output starts at its full level, shown at the top.
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(bar->tickInterval(), 10);
    EXPECT_EQ(bar->singleStep(), 4);
    EXPECT_EQ(bar->tickPosition(), QSlider::TicksBothSides);
    // Qt draws a vertical slider's minimum at the bottom unless inverted.
    EXPECT_TRUE(bar->invertedAppearance());

    // Moving the bar by the keyboard's "up" goes towards the minimum.
    form.show();
    bar->SetPosition(255);
    bar->setFocus();
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so no event loop is needed. One press moves by
    // singleStep: 255 - 4 = 251.
    QApplication::sendEvent(bar, &up);
    EXPECT_EQ(bar->Position(), 251);
}

// Covers both players before any file is opened. MediaPlayer1 already has a file name, yet
// HasDevice() is false: naming a file opens nothing.
TEST(Window, PlayersShowOnlyWhatWasDesignedAndStayInactiveWithoutAFile)
{
    WindowContext c;
    TForm1 form(c.context);
    form.show();
    int shown = 0;
    for (auto* button : form.MediaPlayer2->findChildren<QToolButton*>()) {
        // findChildren also returns hidden buttons, so those are filtered out before counting.
        if (button->isVisibleTo(form.MediaPlayer2)) {
            ++shown;
            EXPECT_FALSE(button->isEnabled());
            EXPECT_FALSE(button->icon().isNull());
        }
    }
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(form.MediaPlayer2->ButtonEnabled(media::btNext));
    EXPECT_FALSE(form.MediaPlayer2->ButtonEnabled(media::btPrev));
    EXPECT_FALSE(form.MediaPlayer2->AutoRewind);
    EXPECT_TRUE(form.MediaPlayer2->FileName.isEmpty());
    EXPECT_FALSE(form.MediaPlayer1->AutoRewind);
    EXPECT_EQ(form.MediaPlayer1->FileName, "1.wav");
    EXPECT_FALSE(form.MediaPlayer1->HasDevice());
    EXPECT_FALSE(form.MediaPlayer2->HasDevice());
    EXPECT_EQ(form.MediaPlayer1->Tag, 0);
}

TEST(Window, PictureButtonsCarryGlyphsWithADisabledLook)
{
    WindowContext c;
    TForm1 form(c.context);
    for (TBitBtn* button : {form.BitBtn1, form.BitBtn2, form.BitBtn3, form.BitBtn4}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_EQ(button->iconSize(), QSize(16, 16));
        const QImage normal = button->icon().pixmap(16, 16, QIcon::Normal).toImage();
        const QImage disabled = button->icon().pixmap(16, 16, QIcon::Disabled).toImage();
        EXPECT_EQ(normal.size(), QSize(16, 16));
        EXPECT_NE(normal, disabled);
        // The disabled picture has no colour of its own.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Fully transparent pixels are skipped below, as their stored colour is never
                // seen. This `c` is the pixel's colour and hides the WindowContext `c` above.
                const QColor c = disabled.pixelColor(x, y);
                if (c.alpha() > 0) {
                    EXPECT_EQ(c.red(), c.blue());
                }
            }
    }
}

// The form starts this timer itself. RunTestKit stops it right after creating the form, so the
// tests built on the kit do not notice a changed interval.
TEST(Window, StatusTimerTicksEvery200Milliseconds)
{
    WindowContext c;
    TForm1 form(c.context);
    EXPECT_EQ(form.Timer1->interval(), 200);
    EXPECT_TRUE(form.Timer1->isActive());
}

TEST(Window, StatusBarShowsOneLineNamingTheProduct)
{
    WindowContext c;
    TForm1 form(c.context);
    const QString notice = form.StatusBar1->SimpleText();
    EXPECT_TRUE(notice.contains("Velmora"));
    EXPECT_FALSE(notice.contains('\n'));
}

TEST(Window, ControlsWithoutACaptionSayWhatTheyDoInTooltips)
{
    WindowContext c;
    TForm1 form(c.context);
    EXPECT_TRUE(form.SpeedButton1->toolTip().contains("Output.mp3"));
    EXPECT_TRUE(form.Edit1->toolTip().contains("Minutes"));
    const auto buttons = form.MediaPlayer2->findChildren<QToolButton*>();
    QStringList hints;
    for (const QToolButton* button : buttons)
        if (button->isVisibleTo(form.MediaPlayer2))
            hints << button->toolTip();
    // The count is asserted first, so an extra shown button is noticed. The tips are then joined,
    // so the order in which the buttons are found does not matter.
    ASSERT_EQ(hints.size(), 2);
    EXPECT_TRUE(hints.join("|").contains("end of this MIDI file")) << hints.join("|").toStdString();
    EXPECT_TRUE(hints.join("|").contains("start of this MIDI file")) << hints.join("|").toStdString();
}

TEST(Window, KeyboardVisitsTheControlsInTheDesignedOrder)
{
    WindowContext c;
    TForm1 form(c.context);
    form.show();
    const std::vector<QWidget*> expected{form.BitBtn2,   form.MediaPlayer2, form.ListBox1, form.TrackBar1,
                                         form.ComboBox1, form.BitBtn1,      form.BitBtn3,  form.BitBtn4,
                                         form.Edit1,     form.CheckBox1};
    // Walk the focus chain from BitBtn2 and keep the designed controls in the order met.
    std::vector<QWidget*> met;
    QWidget* w = form.BitBtn2;
    // The focus chain is a ring that can also hold widgets not in the list, such as the inner
    // parts of controls. Those are passed over, and a control met twice is kept once. The guard
    // ends the walk if an expected control is missing from the ring; `met` is then too short and
    // the comparison fails.
    for (int guard = 0; guard < 200 && met.size() < expected.size(); ++guard, w = w->nextInFocusChain()) {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()
            && std::find(met.begin(), met.end(), w) == met.end())
            met.push_back(w);
    }
    EXPECT_EQ(met, expected);
}

TEST(Window, TheStatusBarFollowsTheBottomEdgeWhenTheWindowIsResized)
{
    WindowContext c;
    TForm1 form(c.context);
    form.show();
    // The bar keeps its height of 19 and takes the full width, so at 600 x 500 its top is 500 - 19
    // = 481. The loop gives up after 100 rounds, and the check after it then reports the geometry
    // found.
    form.resize(600, 500);
    // A shown window's new size arrives through the window system.
    for (int i = 0; i < 100 && form.StatusBar1->geometry() != QRect(0, 481, 600, 19); ++i)
        QApplication::processEvents();
    EXPECT_EQ(form.StatusBar1->geometry(), QRect(0, 481, 600, 19));
    EXPECT_EQ(form.BitBtn1->geometry(), QRect(8, 261, 85, 22)) << "the other controls keep their place";
}

// Checks both directions of the shortening: at the designed width the panel shows a cut text with
// the full one as its tip, and after widening it shows the whole text and drops the tip.
// SimpleText() keeps the full text even while the panel shows a cut one.
TEST(Window, AStatusTextTooLongForTheBarEndsInAnEllipsisAndShowsWholeAsATip)
{
    WindowContext c;
    TForm1 form(c.context);
    form.show();
    const QString text = form.StatusBar1->SimpleText();
    // value(0) gives nullptr for an empty list, so a bar without a label fails on the next line
    // instead of reading past the end.
    auto* panel = form.StatusBar1->findChildren<QLabel*>().value(0);
    ASSERT_NE(panel, nullptr);
    // Text and SoundFont label share the designed width: not all of it fits.
    const auto settle = [&](auto done) {
        // Size changes arrive as events, so they are given up to 100 rounds; done() is asked first
        // so that no round is spent once the state is reached.
        for (int i = 0; i < 100 && !done(); ++i)
            QApplication::processEvents();
    };
    settle([&] { return panel->text().endsWith(QChar(0x2026)); });
    EXPECT_TRUE(panel->text().endsWith(QChar(0x2026))) << panel->text().toStdString();
    // chopped(1) drops the ellipsis, which is one character; what is left must be the beginning of
    // the full text.
    EXPECT_TRUE(text.startsWith(panel->text().chopped(1)));
    EXPECT_EQ(panel->toolTip(), text);
    EXPECT_EQ(form.StatusBar1->SimpleText(), text) << "the text itself is kept whole";

    form.resize(900, 500);
    settle([&] { return panel->text() == text; });
    EXPECT_EQ(panel->text(), text) << "room enough: the whole text";
    EXPECT_TRUE(panel->toolTip().isEmpty());
}

// Without a run there is no recording to lose, so close() is accepted at once, unlike after a
// failed save.
TEST(Window, ClosesWithoutAQuestionBeforeAnyRun)
{
    WindowContext c;
    TForm1 form(c.context);
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
}

}
}
