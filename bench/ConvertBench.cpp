/*
 * Measures what turning MIDI files into MP3s costs, one file after another on a single card. For
 * each file a sequencer device and a recorder are made on that card, the manual clock is run until
 * the song ends, and the recording is saved. A fresh cost meter per file keeps the figures apart.
 */
#include "bench/ConvertBench.h"

#include "bench/BenchCard.h"
#include "bench/ProcessStats.h"
#include "codec/WaveFormat.h"
#include "engine/AudioFormat.h"
#include "winapi/media/SequencerDevice.h"
#include "winapi/media/WaveAudioDevice.h"

namespace velmora::bench {

void runConvertBench(int format, int cardRate, const std::vector<std::filesystem::path>& midiFiles,
                     const std::filesystem::path& outDir, std::ostream& out)
{
    if (cardRate == 0)
        cardRate = engine::conversionCardRate(codec::readTemplateFormat(templateFile(format).toStdString()).sampleRate);
    // Made before the per-file meters, so loading the SoundFont counts towards no file.
    BenchCard bench(out, cardRate);
    for (const auto& midiFile : midiFiles) {
        const auto target = outDir / (midiFile.stem().string() + ".mp3");
        CostMeter cost;
        double audioSeconds = 0;
        {
            // Both devices are gone at the end of this scope, before the meter is read, so the
            // cost includes taking them down and the next file starts with new ones.
            media::SequencerDevice sequencer(bench.card(), QString::fromStdString(midiFile.string()));
            media::WaveAudioDevice recorder(bench.card(), templateFile(format));
            recorder.record();
            sequencer.play();
            bench.playToEnd();
            recorder.stop();
            recorder.save(QString::fromStdString(target.string()));
            audioSeconds = static_cast<double>(bench.card().sequencer().lengthUs()) / 1e6;
        }
        out << "convert format=" << format << " card_hz=" << cardRate << " file=" << midiFile.filename().string()
            << " audio_s=" << audioSeconds << " cpu_s=" << cost.cpuSeconds() << " wall_s=" << cost.wallSeconds()
            << std::endl;
    }
}

}
