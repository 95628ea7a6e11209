#pragma once

// The main window: the conversion list, the format choice, the run that
// plays each MIDI file while the recorder records it, and the status.

#include "app/Context.h"
#include "app/ConversionEntry.h"
#include "app/SoundFontChoice.h"
#include "render/Card.h"
#include "volume/Volumes.h"
#include "winapi/media/TMediaPlayer.h"
#include "winapi/vcl/Controls.h"
#include "winapi/vcl/Dialogs.h"
#include "winapi/vcl/Form.h"
#include "winapi/vcl/SysUtils.h"

namespace velmora::app {

using namespace velmora::vcl;
using media::TMediaPlayer;
using volume::TVolumeControl;

class TForm1 : public TForm {
public:
    explicit TForm1(Context& context, QWidget* parent = nullptr);
    // The players close their devices before a fast run's card goes.
    ~TForm1() override;

    // Components, owned by the window.
    TBitBtn* BitBtn2;
    TMediaPlayer* MediaPlayer2;  // the MIDI player
    TOpenDialog* OpenDialog1;
    TListBox* ListBox1;  // the conversion list
    TLabel* Label1;
    TSaveDialog* SaveDialog1;
    TProgressBar* ProgressBar1;
    TTimer* Timer1;
    TVolumeControl* VolumeControl1;  // ties TrackBar1 to the MIDI output level
    TTrackBar* TrackBar1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label6;
    TLabel* Label7;
    TMediaPlayer* MediaPlayer1;  // the recorder; its Tag is the recording flag
    TComboBox* ComboBox1;
    TStatusBar* StatusBar1;
    TBitBtn* BitBtn1;
    TBitBtn* BitBtn3;
    TBitBtn* BitBtn4;
    TLabel* Label4;
    TLabel* Label5;
    TSpeedButton* SpeedButton1;  // enabled: list runs; disabled: a timed recording
    TEdit* Edit1;
    // Beyond the design: list runs faster than real time when checked.
    TCheckBox* CheckBox1;

    // Event handlers.
    void BitBtn2Click();
    void MediaPlayer2Notify();
    void Button1Click();
    void Button2Click();
    void Timer1Timer();
    void MediaPlayer1Notify();
    void FormClose(TCloseAction& Action);
    void BitBtn4Click();
    void FormCloseQuery(bool& CanClose);
    void FormShow();
    void SpeedButton1Click();
    void CheckBox1Click();

    // Files given to the window from outside (the command line, a drop):
    // MIDI files become entries bound to one target asked for as "Add MIDI
    // files..." asks; a SoundFont replaces the one in use; anything else is
    // refused with a message naming it. Nothing changes during a recording.
    void OpenFiles(const QStringList& paths);
    // Appends one entry per MIDI file, all bound to the target the save
    // dialog gives; nothing when it is cancelled.
    void AddEntries(const QStringList& sources);

    SoundFontChoice* SoundFonts = nullptr;

    // The longest timed recording: its milliseconds fit a signed 32-bit count.
    static constexpr int kMaxMinutes = 35791;

    // The rate a run in the format the window starts with renders at: the
    // program's card starts there, so the first run in that format need not
    // change the card's rate (a fresh synthesizer on the UI thread).
    static int StartupCardRate();

private:
    // The status bar's one-line product notice.
    inline static const QString ProductNotice = QStringLiteral("Velmora: MIDI files to MP3 through the synthesizer");

    // The design-time settings of the window and its components.
    void CreateComponents();
    void WireEvents();

    void AdvanceQueue();
    // Opens the current line's MIDI file on the MIDI player. A file that
    // cannot be read is reported in the error box and false returned, the
    // line kept for the completion message; a recording begun for it alone
    // is dropped. Raises when the card has no SoundFont.
    bool OpenSource();
    // "Conversion complete.", naming the files passed over and the targets
    // left unwritten for want of any file that could be read.
    QString CompletionMessage() const;
    void BeginRecording(const QString& target);
    // Stops the recorder and saves it under its file name. A failed save
    // keeps the recording, marked as unsaved, and raises.
    void StopAndSaveRecorder();
    // A recording that could not be saved is saved before anything may
    // replace it; raises while it still cannot be.
    void SaveUnsavedRecording();
    void StopMidiPlayer();
    void RecorderFault();
    // The status bar names what is wrong with the song that opened (damage
    // read past, a long silence cut off) until a song without any opens.
    void ShowSongWarning(const QString& warning);

    // The context's end of the program, under the name the handlers use.
    void Halt(int exitCode) { context.halt(exitCode); }
    Prompts& prompts() const { return context.prompts; }

    // The time of the run: the context's, or the music's in a fast run.
    TDateTime Now() const;
    // The card a fast run plays and records on: the context's card's
    // SoundFont on a clock that renders as fast as the CPU allows, at the
    // chosen format's rate, with no system output. Made when first wanted
    // and kept while the format's rate and the SoundFont stay.
    engine::SoundCard& FastCard();
    int FormatCardRate() const;
    void RenderAtFormatRate(engine::SoundCard& card);
    // The music rendered on the fast card so far.
    double FastRunSeconds() const;

    Context& context;
    std::unique_ptr<engine::SoundCard> FastSoundCard;
    engine::FastClock* FastRunClock = nullptr;
    bool FastRun = false;        // the current or last list run is fast
    TDateTime FastRunEpoch = 0;  // Now() of a fast run at its clock's zero

    TDateTime RunStart = 0;
    TDateTime RunElapsed = 0;
    TDateTime TargetStart = 0;

    bool RecordingUnsaved = false;  // the recorder holds sound a save failed to write
    bool RecorderFaulted = false;   // the recorder stopped on a fault; its sound is not saved yet
    // "Stop and save" (or closing) was asked for: the run goes no further,
    // whether the save worked or not, until the next run starts.
    bool StopAsked = false;
    bool TargetHasSong = false;  // a song has been started in the current recording
    QList<int> PassedOver;       // lines of this run whose file could not be read
    bool TimedWaitRunning = false;
    int TimedMinutes = 0;  // read and checked before a timed recording starts
};

// The template wave file of format `number` (from 1): beside the program, as
// in the build tree, else in the data folder of an installed program
// (<prefix>/share/velmora beside <prefix>/bin). A missing file is named as
// the one beside the program.
QString TemplateFile(int number);

}
