// The window as designed: every component with its position, size, caption,
// font, tab order, visibility and enabled state.

#include "app/Glyphs.h"
#include "app/Unit1.h"
#include "render/Formats.h"
#include "winapi/vcl/Fonts.h"

namespace velmora::app {

namespace {

// A glyph pair holds one picture for the normal state and one for the disabled state; both go to
// the button together, so later calls to setEnabled need no glyph handling.
void SetGlyph(TBitBtn* button, const GlyphPair& glyph)
{
    button->SetGlyph(glyph.normal, glyph.disabled);
}

// The form is passed as parent and owns the label, so callers keep a plain pointer and must not
// delete it.
TLabel* MakeLabel(QWidget* form, int left, int top, int width, int height, const QString& caption)
{
    auto* label = new TLabel(form);
    SetBounds(label, left, top, width, height);
    label->SetCaption(caption);
    return label;
}

TBitBtn* MakeBitBtn(QWidget* form, int left, int top, int width, int height, const QString& caption)
{
    auto* button = new TBitBtn(form);
    SetBounds(button, left, top, width, height);
    button->setText(caption);
    return button;
}

// palette() gives a copy, so the change shows once it is set back. WindowText is the one role
// replaced; the control's other colours stay as they were.
void SetFontColour(QWidget* control, const QColor& colour)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    control->setPalette(palette);
}

}

// Order matters here: a component must exist before another is pointed at it, as with ListBox1 and
// the players' Display, or TrackBar1 and VolumeControl1. Tab order and the timer start come last,
// when every pointer they may need is set.
void TForm1::CreateComponents()
{
    setWindowTitle(QStringLiteral("Velmora"));
    move(130, 109);
    // The designed client area and a strip under it for the fast-run check
    // box; the status bar keeps to the bottom edge.
    resize(407, 368);
    setFont(designFont(11));

    BitBtn2 = MakeBitBtn(this, 276, 292, 108, 25, QStringLiteral("Stop and save"));
    SetGlyph(BitBtn2, stopSaveGlyph());
    BitBtn2->setEnabled(false);

    // Both this player and the recorder MediaPlayer1 are made on context.card, so what one plays
    // can be what the other records.
    MediaPlayer2 = new TMediaPlayer(this, context.card);
    SetBounds(MediaPlayer2, 328, 214, 57, 21);
    MediaPlayer2->SetVisibleButtons({media::btNext, media::btPrev});
    MediaPlayer2->AutoRewind = false;
    MediaPlayer2->SetButtonHint(media::btNext,
                                QStringLiteral("Skip to the end of this MIDI file and go on with the next entry"));
    MediaPlayer2->SetButtonHint(media::btPrev, QStringLiteral("Back to the start of this MIDI file"));

    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->Filter = QStringLiteral("MIDI|*.mid;*.midi");
    OpenDialog1->AllowMultiSelect = true;

    ListBox1 = new TListBox(this);
    SetBounds(ListBox1, 8, 28, 325, 165);
    ListBox1->setFont(designFont(9));

    MediaPlayer2->Display = ListBox1;

    Label1 = MakeLabel(this, 296, 200, 14, 13, QStringLiteral("0%"));

    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->Filter = QStringLiteral("MP3|*.mp3|FLAC|*.flac|WAV|*.wav|Opus|*.opus|Ogg Vorbis|*.ogg");
    SaveDialog1->DefaultExt = QStringLiteral("mp3");

    ProgressBar1 = new TProgressBar(this);
    SetBounds(ProgressBar1, 8, 216, 305, 17);

    Timer1 = new TTimer(this);
    Timer1->setInterval(200);

    TrackBar1 = new TTrackBar(this);
    SetBounds(TrackBar1, 344, 32, 49, 157);
    TrackBar1->SetOrientation(TTrackBarOrientation::trVertical);
    TrackBar1->SetMin(0);
    TrackBar1->SetMax(255);
    // Set after the range, because a Qt slider holds its value within its limits, 0 to 99 by
    // default, and 205 would be cut down. 205 of 255 is about 80 percent.
    TrackBar1->SetPosition(205);
    TrackBar1->setTickInterval(10);
    TrackBar1->setSingleStep(4);
    TrackBar1->setTickPosition(QSlider::TicksBothSides);

    VolumeControl1 = new TVolumeControl(this, context.levels);
    // Tied once the slider has its range and position, so the set-up steps above do not pass
    // through the control as level changes.
    VolumeControl1->SetMidiTrackBar(TrackBar1);

    Label2 = MakeLabel(this, 328, 8, 73, 13, QStringLiteral("Record Volume"));
    Label3 = MakeLabel(this, 8, 200, 34, 13, QStringLiteral("Source"));

    Label6 = MakeLabel(this, 8, 292, 120, 24, QStringLiteral("Converting..."));
    Label6->setFont(designFont(19, true));
    SetFontColour(Label6, Qt::red);
    Label6->setVisible(false);

    Label7 = MakeLabel(this, 176, 288, 7, 24, QString());
    Label7->setFont(designFont(19, true));
    SetFontColour(Label7, Qt::red);

    MediaPlayer1 = new TMediaPlayer(this, context.card);
    SetBounds(MediaPlayer1, 160, 276, 197, 21);
    MediaPlayer1->SetVisibleButtons(
        {media::btPlay, media::btPause, media::btStop, media::btNext, media::btPrev, media::btStep, media::btBack});
    MediaPlayer1->AutoRewind = false;
    // The template of the first format, in step with index 0 chosen in ComboBox1 below. Change one
    // and the other must follow.
    MediaPlayer1->FileName = QStringLiteral("1.wav");
    MediaPlayer1->Display = ListBox1;
    // The recorder stays hidden. Shown, its area (y 276 to 297) would overlap the format box,
    // which ends at y 282, and BitBtn2, which begins at y 292.
    MediaPlayer1->setVisible(false);

    ComboBox1 = new TComboBox(this);
    SetBounds(ComboBox1, 100, 261, 209, 21);
    // Items are added in list order, and the template files are numbered from the same list
    // starting at 1, so item index i belongs to template i + 1. Sorting the box or adding an item
    // of another kind would break that match.
    for (const auto& format : codec::kOutputFormats)
        ComboBox1->addItem(QString::fromUtf8(format.caption));
    ComboBox1->setCurrentIndex(0);

    StatusBar1 = new TStatusBar(this);
    // 349 + 19 = 368, the window height set above; a change to one needs the same change to the
    // other.
    SetBounds(StatusBar1, 0, 349, 407, 19);
    StatusBar1->SetSimpleText(ProductNotice);

    BitBtn1 = MakeBitBtn(this, 8, 261, 85, 22, QStringLiteral("Convert..."));
    SetGlyph(BitBtn1, convertGlyph());
    BitBtn3 = MakeBitBtn(this, 8, 4, 117, 20, QStringLiteral("Add MIDI files..."));
    SetGlyph(BitBtn3, addFilesGlyph());
    BitBtn4 = MakeBitBtn(this, 132, 4, 113, 20, QStringLiteral("Clear  list"));
    SetGlyph(BitBtn4, clearGlyph());

    Label4 = MakeLabel(this, 8, 240, 31, 13, QStringLiteral("Target"));
    Label5 = MakeLabel(this, 182, 314, 42, 13, QStringLiteral("total time"));
    SetFontColour(Label5, Qt::red);

    SpeedButton1 = new TSpeedButton(this);
    SetBounds(SpeedButton1, 328, 260, 23, 22);
    SpeedButton1->setToolTip(
        QStringLiteral("Record the audio input alone into Output.mp3 for the minutes at the right"));

    Edit1 = new TEdit(this);
    SetBounds(Edit1, 352, 260, 33, 21);
    // Free text with no validator set here, so the value has to be checked when it is read. The
    // upper limit kMaxMinutes gives 35791 * 60000 = 2147460000 ms, just under 2147483647.
    Edit1->setText(QStringLiteral("3"));
    Edit1->setToolTip(QStringLiteral("Minutes the small record button at the left records"));

    CheckBox1 = new TCheckBox(this);
    SetBounds(CheckBox1, 8, 329, 160, 18);
    CheckBox1->setText(QStringLiteral("Faster than real time"));

    // Keyboard order through the controls that take the focus.
    const QList<QWidget*> tabOrder{BitBtn2, MediaPlayer2, ListBox1, ProgressBar1, TrackBar1, ComboBox1,
                                   BitBtn1, BitBtn3,      BitBtn4,  Edit1,        CheckBox1};
    // Each call places the second widget right after the first, so the pairs must run front to
    // back. Eleven widgets make ten pairs, the last being Edit1 and CheckBox1.
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    // The bar keeps its place in the chain above, but Tab passes over it.
    ProgressBar1->setFocusPolicy(Qt::NoFocus);

    Timer1->start();
}

}
