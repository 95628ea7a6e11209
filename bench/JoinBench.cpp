#include "bench/JoinBench.h"

#include "app/Unit1.h"
#include "bench/AnsweringPrompts.h"
#include "bench/BenchCard.h"
#include "codec/Mp3Decoder.h"
#include "engine/AudioFormat.h"
#include "midi/MidiFile.h"
#include "winapi/mmsystem/LevelDevices.h"
#include "winapi/vcl/SysUtils.h"

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace velmora::bench {

namespace {
constexpr double kSecondsPerDay = 86'400.0;

// How long a run records the file: the song and its tail at the window's
// start-up level (the tail ends the song once the sound has died away).
double playedMs(BenchCard& bench, const std::filesystem::path& file)
{
    auto& card = bench.card();
    card.setMidiLevel(50u * 256u * 0x00010001u);
    card.sequencer().load(std::make_shared<const midi::Song>(midi::readMidiFile(file)));
    card.sequencer().play();
    const double start = bench.clock().renderedSeconds();
    while (card.sequencer().state() == engine::Sequencer::State::Playing)
        bench.clock().advanceBlocks(1);
    card.sequencer().load(nullptr);
    return 1000.0 * (bench.clock().renderedSeconds() - start);
}
}

void runJoinBench(const std::vector<std::filesystem::path>& midiFiles, const std::filesystem::path& target,
                  std::ostream& out)
{
    std::ostringstream load;  // the SoundFont's cost is not this figure
    BenchCard bench(load);
    // The rate the window's run of format 1 sets, so the songs are timed as
    // that run plays them.
    bench.card().changeSampleRate(engine::conversionCardRate(24'000));

    // Each song with its tail: what the target holds besides the joins.
    double sumMs = 0;
    QStringList sources;
    for (const auto& file : midiFiles) {
        sumMs += playedMs(bench, file);
        sources << QString::fromStdString(file.string());
    }

    auto& clock = bench.clock();
    const auto audioSeconds = [&] { return clock.renderedSeconds(); };
    AnsweringPrompts prompts;
    mmsystem::CardLevelDevices levels(bench.card());
    // The window's clock is the card's, so its waits and times are sound time.
    app::Context context{bench.card(), levels, prompts, [&] { return 46'000.0 + audioSeconds() / kSecondsPerDay; },
                         [](int) {}};

    {
        app::TForm1 form(context);
        form.Timer1->stop();
        form.show();
        prompts.openAnswers.push_back(sources);
        prompts.saveAnswers.push_back(QString::fromStdString(target.string()));
        form.BitBtn3->click();

        // One block per turn of the event loop, as the real clock would
        // interleave them with the window's events.
        QTimer pump;
        pump.setInterval(0);
        QObject::connect(&pump, &QTimer::timeout, [&] { clock.advanceBlocks(1); });
        // The songs were timed on this clock too: the run's limit counts from now.
        const double limit = audioSeconds() + sumMs / 1000.0 + 60.0;
        form.BitBtn1->click();
        pump.start();
        const auto ended = [&] { return form.MediaPlayer1->Tag == 0 && !form.BitBtn2->isEnabled(); };
        while (!ended() && audioSeconds() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        pump.stop();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!ended())
            throw std::runtime_error("The run into " + target.string() + " did not end within " + std::to_string(limit)
                                     + " s of sound");
    }
    if (!prompts.errors.isEmpty())
        throw std::runtime_error("The run into " + target.string()
                                 + " failed: " + prompts.errors.join("; ").toStdString());

    // As a gapless player decodes it, encoder delay and padding removed.
    codec::Mp3Decoder decoder(target);
    while (!decoder.read().empty()) { }
    if (decoder.sampleRate() == 0)
        throw std::runtime_error("No audio in " + target.string());
    const double decodedMs = 1000.0 * static_cast<double>(decoder.decodedFrames()) / decoder.sampleRate();
    out << "join files=" << midiFiles.size() << " sum_ms=" << sumMs << " decoded_ms=" << decodedMs
        << " extra_ms=" << decodedMs - sumMs << std::endl;
}

}
