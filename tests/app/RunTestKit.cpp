/*
 * Runs the window against a clock that moves only when told to. A zero-interval timer renders one
 * block of sound per turn of the event loop; runUntil starts it, handles events until a condition
 * or a sound-time limit is met, then stops it, and run() and convert() are built on that. Since
 * sound time stands still between waits, a test can look at the window without the run moving on.
 */
#include "tests/app/RunTestKit.h"

#include "codec/OutputFormats.h"
#include "tests/codec/AudioCheck.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace velmora::app::test {

RunTestKit::RunTestKit() : dir(velmora::test::scratchDir())
{
    previousDir = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.string()));

    // One block per turn of the event loop, nested loops included.
    pump.setInterval(0);
    QObject::connect(&pump, &QTimer::timeout, [this] { clock->advanceBlocks(1); });

    form = std::make_unique<TForm1>(context);
    form->Timer1->stop();  // tests tick the status refresh themselves
    form->show();
}

RunTestKit::~RunTestKit()
{
    pump.stop();
    // The form goes while the scratch folder is still current, and before the card and prompts it
    // uses.
    form.reset();
    QDir::setCurrent(previousDir);
}

bool RunTestKit::runUntil(const std::function<bool()>& condition, double maxAudioSeconds)
{
    const double end = audioSeconds() + maxAudioSeconds;
    pump.start();
    while (!condition() && audioSeconds() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    pump.stop();
    settle();
    // Asked again after settle(), since the last events may have made it true.
    return condition();
}

void RunTestKit::run(double seconds)
{
    const double end = audioSeconds() + seconds;
    runUntil([&] { return audioSeconds() >= end; }, seconds + 1);
}

void RunTestKit::settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void RunTestKit::add(const QStringList& midiFiles, const QString& target)
{
    prompts.openAnswers.push_back(midiFiles);
    prompts.saveAnswers.push_back(target);
    form->BitBtn3->click();
}

QString RunTestKit::target(const std::string& name) const
{
    return QString::fromStdString((dir / name).string());
}

double RunTestKit::played(const std::string& relative, int formatItem)
{
    const int rate = codec::kOutputFormats[static_cast<std::size_t>(formatItem)].sampleRate;
    // The level is 50 * 256 = 0x3200, and the last factor copies it into both halves: 0x32003200.
    return engine::test::playedMs(velmora::test::midiFile(relative), 50u * 256u * 0x00010001u,
                                  engine::conversionCardRate(rate));
}

QString RunTestKit::midi(const std::string& relative)
{
    return QString::fromStdString(velmora::test::midiFile(relative).string());
}

bool RunTestKit::runEnded() const
{
    return form->MediaPlayer1->Tag == 0;
}

void RunTestKit::convert()
{
    form->BitBtn1->click();
    runUntil([this] { return runEnded() && !form->BitBtn2->isEnabled(); });
}

double decodedMs(const std::filesystem::path& file)
{
    const auto audio = codec::test::decodeMp3(file);
    // A rate of 0 gives 0 ms instead of a division by zero.
    return audio.rate ? 1000.0 * static_cast<double>(audio.frames()) / static_cast<double>(audio.rate) : 0;
}

}
