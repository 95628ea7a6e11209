#include "app/Unit1.h"

#include "app/FileDrops.h"
#include "render/Card.h"

#include "render/Defaults.h"
#include "render/Formats.h"
#include "winapi/vcl/Prompts.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace velmora::app {

QString TemplateFile(int number)
{
    const QString name = QString::fromStdString(codec::templateFileName(number));
    const QString beside = ExtractFilePath(ParamStr0()) + name;
    const QString installed = ExtractFilePath(ParamStr0()) + QStringLiteral("../share/velmora/") + name;
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside
                                                                      : QFileInfo(installed).absoluteFilePath();
}

TForm1::TForm1(Context& context, QWidget* parent) : TForm(context.prompts, parent), context(context)
{
    CreateComponents();
    WireEvents();
    SoundFonts = new SoundFontChoice(this, StatusBar1, context.card, [this] { return MediaPlayer1->Tag == 1; });
    new FileDrops(this, [this](const QStringList& paths) { OpenFiles(paths); });
}

TForm1::~TForm1()
{
    delete MediaPlayer1;
    delete MediaPlayer2;
}

void TForm1::WireEvents()
{
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
    OnClose = [this](TCloseAction& action) { FormClose(action); };
    OnShow = [this] { FormShow(); };
    BitBtn1->OnClick = [this] { Button2Click(); };
    BitBtn2->OnClick = [this] { BitBtn2Click(); };
    BitBtn3->OnClick = [this] { Button1Click(); };
    BitBtn4->OnClick = [this] { BitBtn4Click(); };
    SpeedButton1->OnClick = [this] { SpeedButton1Click(); };
    CheckBox1->OnClick = [this] { CheckBox1Click(); };
    MediaPlayer1->OnNotify = [this] { MediaPlayer1Notify(); };
    MediaPlayer2->OnNotify = [this] { MediaPlayer2Notify(); };
    Timer1->OnTimer = [this] { Timer1Timer(); };
}

// "Add MIDI files...": the chosen MIDI files, each bound to one target.
void TForm1::Button1Click()
{
    if (!OpenDialog1->Execute(this))
        return;
    AddEntries(OpenDialog1->Files);
}

void TForm1::AddEntries(const QStringList& sources)
{
    if (!SaveDialog1->Execute(this))
        return;
    // The target's extension picks its codec; one with none behind it
    // would be written as something it does not say.
    if (const std::string fault = codec::extensionFault(SaveDialog1->FileName.toStdString()); !fault.empty()) {
        prompts().error(this, SaveDialog1->FileName + QStringLiteral(": ") + QString::fromStdString(fault));
        return;
    }
    for (const QString& source : sources)
        AddEntry(*ListBox1, {source, SaveDialog1->FileName});
}

void TForm1::OpenFiles(const QStringList& paths)
{
    QStringList midiFiles, soundFonts, refused;
    for (const QString& path : paths) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QStringLiteral("mid") || suffix == QStringLiteral("midi"))
            midiFiles << QFileInfo(path).absoluteFilePath();
        else if (SoundFontChoice::isSoundFontFile(path))
            soundFonts << QFileInfo(path).absoluteFilePath();
        else
            refused << path;
    }
    if (!refused.isEmpty()) {
        prompts().error(this,
                        QStringLiteral("Only MIDI files (.mid, .midi) go into the list, and SoundFonts (.sf2, "
                                       ".sf3) replace the one in use. Not taken:\n")
                            + refused.join(QStringLiteral("\n")));
    }
    if (!midiFiles.isEmpty()) {
        if (MediaPlayer1->Tag == 1)
            prompts().error(this,
                            QStringLiteral("The list cannot change during a conversion. Not added:\n")
                                + midiFiles.join(QStringLiteral("\n")));
        else
            AddEntries(midiFiles);
    }
    // One SoundFont is in use at a time: the last one given.
    if (!soundFonts.isEmpty())
        SoundFonts->choose(soundFonts.last());
}

// "Clear  list".
void TForm1::BitBtn4Click()
{
    ListBox1->clear();
}

// "Convert...": a run over the whole list, from its first entry.
void TForm1::Button2Click()
{
    SaveUnsavedRecording();
    StopAsked = false;
    RecorderFaulted = false;
    PassedOver.clear();
    // A list run goes faster than real time when asked; a timed recording
    // records the live input.
    const bool listRun = SpeedButton1->isEnabled();
    FastRun = listRun && CheckBox1->Checked();
    engine::SoundCard& card = FastRun ? FastCard() : context.card;
    // A timed recording too: the card's mix is then recorded at the
    // format's rate, with nothing to resample.
    if (!FastRun)
        RenderAtFormatRate(card);
    // A fast card stands still until the first song plays, as a run on the
    // wall clock records next to nothing while it starts.
    const auto startHold = card.holdRendering();
    if (FastRun) {
        card.setMidiLevel(context.card.midiLevel());
        FastRunEpoch = context.now() - FastRunSeconds() / 86'400.0;
    }
    MediaPlayer1->UseSoundCard(card);
    MediaPlayer2->UseSoundCard(card);
    MediaPlayer1->FileName.clear();
    ListBox1->SetItemIndex(-1);
    RunStart = Now();
    RunElapsed = 0;
    BitBtn2->setEnabled(true);
    AdvanceQueue();
}

// "Faster than real time": the fast card loads its SoundFont while the user
// gets the list ready.
void TForm1::CheckBox1Click()
{
    if (CheckBox1->Checked() && !FastSoundCard)
        FastCard();
}

// The rate a run in the format of combo item `item` renders at: the
// format's (or twice it for the 16 kHz formats), so the recorder has nothing
// to resample and the synthesizer renders no more than the recording keeps.
static int cardRateOfItem(int item)
{
    const auto format = static_cast<std::size_t>(item);
    return render::cardRateFor(codec::kOutputFormats[std::min(format, codec::kOutputFormats.size() - 1)].sampleRate);
}

// Opus runs at 48 kHz: a list with an Opus target renders at that rate.
int TForm1::FormatCardRate() const
{
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (codec::encodingForExtension(EntryAt(*ListBox1, i).target.toStdString())
            == codec::WaveFormat::Encoding::Opus)
            return render::cardRateFor(48000);
    }
    return cardRateOfItem(ComboBox1->ItemIndex());
}

int TForm1::StartupCardRate()
{
    return cardRateOfItem(0);
}

// A real-time run renders at the format's rate too; the speakers get that
// rate and the sound server converts it for the device.
void TForm1::RenderAtFormatRate(engine::SoundCard& card)
{
    const int rate = FormatCardRate();
    if (card.sampleRate() == rate)
        return;
    // The devices of the last run stand on the card at its old rate; its
    // recording was saved before this is asked for.
    MediaPlayer1->Close();
    MediaPlayer2->Close();
    card.changeSampleRate(rate);
}

engine::SoundCard& TForm1::FastCard()
{
    // The format's rate and the SoundFont the window plays now.
    engine::SoundCard::Options options = context.card.options();
    options.sampleRate = FormatCardRate();
    if (const auto inUse = context.card.soundFont(); !inUse.empty())
        options.soundFont = inUse;
    if (FastSoundCard && FastSoundCard->sampleRate() == options.sampleRate
        && FastSoundCard->options().soundFont == options.soundFont)
        return *FastSoundCard;

    // The devices of the last fast run live on the card being replaced; its
    // recording was saved before this is asked for.
    if (FastSoundCard) {
        MediaPlayer1->Close();
        MediaPlayer2->Close();
    }
    FastRunClock = nullptr;
    FastSoundCard.reset();
    auto clock = std::make_unique<engine::FastClock>();
    FastRunClock = clock.get();
    FastSoundCard = std::make_unique<engine::SoundCard>(std::move(clock), std::move(options));
    return *FastSoundCard;
}

double TForm1::FastRunSeconds() const
{
    return static_cast<double>(FastRunClock->renderedBlocks()) * engine::kBlockFrames / FastSoundCard->sampleRate();
}

TDateTime TForm1::Now() const
{
    if (!FastRun)
        return context.now();
    return FastRunEpoch + FastRunSeconds() / 86'400.0;
}

// Records the audio input alone for the minutes in Edit1.
void TForm1::SpeedButton1Click()
{
    // The recorder is busy with a list run's target: starting another
    // recording would drop it.
    if (MediaPlayer1->Tag == 1)
        return;
    // The count is checked before anything starts, so bad text leaves the
    // window as it was.
    const int minutes = StrToInt(Edit1->Text());
    if (minutes < 0 || minutes > kMaxMinutes) {
        throw EConvertError(QStringLiteral("The recording time must be from 0 to %1 minutes; %2 is out of range.")
                                .arg(kMaxMinutes)
                                .arg(minutes));
    }
    TimedMinutes = minutes;
    SpeedButton1->setEnabled(false);
    Button2Click();
}

void TForm1::AdvanceQueue()
{
    // The MIDI player's notification after "Stop and save", or after the
    // recorder's fault, starts nothing.
    if (StopAsked || RecorderFaulted)
        return;
    if (SpeedButton1->isEnabled()) {
        // A list run: the next line that opens plays; one that cannot be
        // read is reported and passed over.
        while (ListBox1->ItemIndex() < ListBox1->count() - 1) {
            ListBox1->SetItemIndex(ListBox1->ItemIndex() + 1);
            const ConversionEntry entry = EntryAt(*ListBox1, ListBox1->ItemIndex());
            MediaPlayer2->FileName = entry.source;
            if (entry.target != MediaPlayer1->FileName) {
                if (MediaPlayer1->Tag == 1)
                    StopAndSaveRecorder();
                BeginRecording(entry.target);
            }
            Label3->SetCaption(QStringLiteral("Source: ") + ExtractFileName(MediaPlayer2->FileName));
            // Nothing is recorded while the next MIDI file is opened.
            MediaPlayer1->Pause();
            if (!OpenSource()) {
                // The box ran the event loop: "Stop and save" or a fault of
                // the recorder may have ended the run meanwhile.
                if (StopAsked || RecorderFaulted)
                    return;
                continue;
            }
            ShowSongWarning(MediaPlayer2->Song().warning);
            // The target's tag and chapters name the songs it holds.
            MediaPlayer1->StartSong(MediaPlayer2->Song());
            TargetHasSong = true;
            MediaPlayer1->Resume();
            ProgressBar1->SetMax(MediaPlayer2->Length());
            MediaPlayer2->Play();
            MediaPlayer2->repaint();
            return;
        }
        StopAndSaveRecorder();
        BitBtn2->setEnabled(false);
        prompts().information(this, CompletionMessage());
        return;
    }

    // A timed recording of the audio input. Its wait runs the event loop, in
    // which nothing may start a second one over the recording.
    if (TimedWaitRunning)
        return;
    try {
        BeginRecording(QStringLiteral("Output.mp3"));
        Label3->SetCaption(QStringLiteral("Source: audio input"));
        TimedWaitRunning = true;
        // A fault that stops the recorder ends the wait too; its recording
        // then waits to be saved, as after a failed save.
        WaitResponsive([this] { return Now(); }, static_cast<std::int64_t>(TimedMinutes) * 60 * 1000,
                       [this] { return StopAsked || RecorderFaulted; });
        TimedWaitRunning = false;
        if (StopAsked || RecorderFaulted) {
            // "Stop and save" has saved (or kept) the recording already.
            SpeedButton1->setEnabled(true);
            return;
        }
        StopAndSaveRecorder();
        BitBtn2->setEnabled(false);
        prompts().information(this, QStringLiteral("Conversion complete."));
        SpeedButton1->setEnabled(true);
    } catch (...) {
        // Back to list runs, whatever stopped this one.
        TimedWaitRunning = false;
        SpeedButton1->setEnabled(true);
        throw;
    }
}

bool TForm1::OpenSource()
{
    try {
        MediaPlayer2->Open();
        return true;
    } catch (const std::exception& error) {
        // A card without a SoundFont plays no line: the run ends on its
        // message, as it would on the next line's.
        (FastRun ? *FastSoundCard : context.card).requireSoundFont();
        // A target begun for this line holds nothing: it is not written,
        // unless a later line for it plays. One that holds songs already
        // goes on with its next line, or is saved as the run goes on.
        if (!TargetHasSong) {
            MediaPlayer1->Stop();
            MediaPlayer1->FileName.clear();
        }
        PassedOver.push_back(ListBox1->ItemIndex());
        prompts().error(this, QString::fromStdString(error.what()));
        return false;
    }
}

QString TForm1::CompletionMessage() const
{
    if (PassedOver.isEmpty())
        return QStringLiteral("Conversion complete.");
    QStringList sources, unwritten;
    for (const int line : PassedOver) {
        const ConversionEntry failed = EntryAt(*ListBox1, line);
        sources << failed.source;
        bool played = false;
        for (int i = 0; i < ListBox1->count(); ++i)
            played = played || (!PassedOver.contains(i) && EntryAt(*ListBox1, i).target == failed.target);
        if (!played && !unwritten.contains(failed.target))
            unwritten << failed.target;
    }
    QString text = QStringLiteral("Conversion complete, but these files could not be read and were left out:\n")
        + sources.join(QStringLiteral("\n"));
    if (!unwritten.isEmpty())
        text += QStringLiteral("\n\nNot written, as none of their files could be read:\n")
            + unwritten.join(QStringLiteral("\n"));
    return text;
}

void TForm1::BeginRecording(const QString& target)
{
    TargetStart = Now();
    TargetHasSong = false;
    MediaPlayer1->Close();
    MediaPlayer1->FileName = TemplateFile(ComboBox1->ItemIndex() + 1);
    MediaPlayer1->Open();
    // Only the name Save will use; the device stays on the template.
    MediaPlayer1->FileName = target;
    // An input that refuses leaves nothing to save, under any name, and no
    // recording flag.
    try {
        MediaPlayer1->StartRecording();
    } catch (...) {
        MediaPlayer1->FileName.clear();
        throw;
    }
    MediaPlayer1->Tag = 1;
}

void TForm1::StopAndSaveRecorder()
{
    MediaPlayer1->Stop();
    const bool faultedBefore = RecorderFaulted;
    try {
        MediaPlayer1->Save();
    } catch (...) {
        RecordingUnsaved = true;
        throw;
    }
    RecordingUnsaved = false;
    // A fault that the save came upon (the encoder was still behind) has
    // been reported; the file holds what was recorded before it, and a run
    // goes no further.
    if (RecorderFaulted && !faultedBefore && !StopAsked)
        throw EAbort();
    RecorderFaulted = false;
}

void TForm1::SaveUnsavedRecording()
{
    if (RecordingUnsaved)
        StopAndSaveRecorder();
}

void TForm1::MediaPlayer2Notify()
{
    const auto mode = MediaPlayer2->Mode();
    if (mode == media::mpStopped || mode == media::mpPaused)
        AdvanceQueue();
    MediaPlayer2->SetNotify(true);
}

void TForm1::MediaPlayer1Notify()
{
    const auto mode = MediaPlayer1->Mode();
    if (mode == media::mpStopped || mode == media::mpPaused) {
        // A fast run can render seconds of music between two refreshes: its
        // total is read once more as its recording stops, so the total shown
        // afterwards is the music's whole time.
        if (FastRun && MediaPlayer1->Tag == 1)
            RunElapsed = Now() - RunStart;
        MediaPlayer1->Tag = 0;
    }
    if (MediaPlayer1->NotifyValue == media::nvFailure)
        RecorderFault();
    MediaPlayer1->SetNotify(true);
}

// The recorder stopped by itself (its spool's disk is full); the player
// reports the fault once this returns. The run ends here, and what was
// recorded before the fault waits to be saved as after a failed save:
// "Stop and save" writes it, closing asks before it is lost.
void TForm1::RecorderFault()
{
    RecorderFaulted = true;
    RecordingUnsaved = true;
    StopMidiPlayer();
}

// "Stop and save": saves the recording and ends the program. A failed save
// keeps the program, and the recording, for another try.
void TForm1::BitBtn2Click()
{
    StopAsked = true;
    try {
        StopAndSaveRecorder();
    } catch (...) {
        StopMidiPlayer();
        throw;
    }
    StopMidiPlayer();
    Halt(0);
}

void TForm1::StopMidiPlayer()
{
    // A timed recording, or a MIDI file that failed to open, leaves the
    // player without a device: nothing plays then.
    if (MediaPlayer2->HasDevice())
        MediaPlayer2->Stop();
}

void TForm1::FormCloseQuery(bool& CanClose)
{
    if (MediaPlayer1->Tag != 0)
        CanClose = prompts().confirm(this, QStringLiteral("Record will stopped.  Exit now?"));
}

void TForm1::FormClose(TCloseAction& Action)
{
    QString saveError;
    try {
        BitBtn2Click();
    } catch (const std::exception& error) {
        saveError = QString::fromStdString(error.what());
    }
    // Closing must not silently drop sound that could not be saved.
    if (RecordingUnsaved
        && !prompts().confirm(
            this, saveError + QStringLiteral("\n\nThe recording could not be saved. Close anyway and lose it?"))) {
        Action = TCloseAction::caNone;
    }
}

void TForm1::ShowSongWarning(const QString& warning)
{
    if (!warning.isEmpty()) {
        StatusBar1->SetSimpleText(QStringLiteral("Warning: ") + warning);
    } else if (StatusBar1->SimpleText() != ProductNotice) {
        StatusBar1->SetSimpleText(ProductNotice);
    }
}

// The MIDI output level, and so the loudness of recordings, starts at 50
// of 255 each time the program starts.
void TForm1::FormShow()
{
    VolumeControl1->SetMidiVolume(render::kStartLevel);
}

// The status refresh, every 200 ms.
void TForm1::Timer1Timer()
{
    if (!MediaPlayer2->FileName.isEmpty()) {
        ProgressBar1->SetPosition(MediaPlayer2->Position());
        const int position = ProgressBar1->Position();
        const int maximum = ProgressBar1->Max();
        // Halves go to the even neighbour. A file of no length that is open
        // has been played whole.
        const int percent = maximum > 0
            ? static_cast<int>(std::nearbyint(static_cast<double>(position) / maximum * 100.0))
            : (MediaPlayer2->HasDevice() ? 100 : 0);
        Label1->SetCaption(QString::number(percent) + QStringLiteral("%"));
    }
    const bool recording = MediaPlayer1->Tag == 1;
    // One reading of the clock for both times: they then agree, and the
    // local time is looked up once per refresh.
    const TDateTime now = recording ? Now() : 0;
    if (recording)
        RunElapsed = now - RunStart;
    Label4->SetCaption(recording ? QStringLiteral("Target: ") + ExtractFileName(MediaPlayer1->FileName)
                               + QStringLiteral(" (") + TimeToStr(now - TargetStart) + QStringLiteral(")")
                                 : QString());
    Label6->setVisible(recording);
    Label7->SetCaption(TimeToStr(RunElapsed));
    ComboBox1->setEnabled(!recording);
    CheckBox1->setEnabled(!recording);
    // The record level follows the slider during a fast run too.
    if (FastRun && recording && FastSoundCard->midiLevel() != context.card.midiLevel())
        FastSoundCard->setMidiLevel(context.card.midiLevel());
    ListBox1->setEnabled(!recording);
    // A recording that a save failed to write can still be saved from here.
    BitBtn2->setEnabled(recording || RecordingUnsaved);
    BitBtn4->setEnabled(!recording);
    BitBtn1->setEnabled(!recording);
    BitBtn3->setEnabled(!recording);
}

}
