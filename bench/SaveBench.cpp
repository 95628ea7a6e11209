#include "bench/SaveBench.h"

#include "bench/BenchCard.h"
#include "bench/ProcessStats.h"
#include "engine/AudioFormat.h"
#include "winapi/media/WaveAudioDevice.h"

#include <thread>

namespace velmora::bench {

void runSaveBench(int format, double minutes, const std::filesystem::path& target, std::ostream& out)
{
    BenchCard bench(out);
    const long hwmBefore = peakRssKib();

    media::WaveAudioDevice recorder(bench.card(), templateFile(format));
    recorder.record();
    bench.render(static_cast<std::int64_t>(minutes * 60.0 * engine::kSampleRate));
    recorder.stop();
    // On the wall clock the encoder keeps pace with the card; on the manual
    // clock it may trail by the ring's few seconds, which a real Save never
    // waits for.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    Stopwatch save;
    recorder.save(QString::fromStdString(target.string()));
    const double saveSeconds = save.seconds();

    out << "save minutes=" << minutes << " save_s=" << saveSeconds << " hwm_before_kib=" << hwmBefore
        << " hwm_after_kib=" << peakRssKib() << " rss_after_kib=" << currentRssKib()
        << " bytes=" << std::filesystem::file_size(target) << std::endl;
}

}
