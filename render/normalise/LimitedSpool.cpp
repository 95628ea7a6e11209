#include "render/normalise/LimitedSpool.h"

#include "dsp/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::render {

namespace {

constexpr std::size_t kChunkFrames = 4096;

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

}

void limitSpool(const FrameSpool& spool, int rate, double gainDb, double ceilingDbtp, const FrameEmitter& emit,
                FrameSpool* limiterGains)
{
    const int channels = spool.channels();
    dsp::TruePeakLimiter limiter(rate, channels, {ceilingDbtp});
    const float gain = static_cast<float>(dbToGain(gainDb));
    const std::uint64_t total = spool.frames();
    const auto latency = static_cast<std::uint64_t>(limiter.latency());
    std::vector<float> chunk(kChunkFrames * channels);
    std::vector<float> gains(limiterGains ? std::max<std::size_t>(kChunkFrames, latency) : 0);
    float* const gainsOut = limiterGains ? gains.data() : nullptr;
    // Output frame n is input frame n - latency: the first `latency` frames
    // out are the limiter's lead-in, and its flush gives the last ones.
    std::uint64_t skip = latency;
    const auto pass = [&](const float* frames, std::size_t count) {
        const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, count));
        skip -= dropped;
        if (count > dropped) {
            emit(frames + dropped * channels, count - dropped);
            if (limiterGains)
                limiterGains->append(gains.data() + dropped, count - dropped);
        }
    };
    for (std::uint64_t done = 0; done < total;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkFrames, total - done));
        spool.read(done, count, chunk.data());
        for (std::size_t i = 0; i < count * channels; ++i)
            chunk[i] *= gain;
        limiter.process(chunk.data(), count, gainsOut);
        pass(chunk.data(), count);
        done += count;
    }
    std::vector<float> tail(latency * channels);
    limiter.flush(tail.data(), gainsOut);
    pass(tail.data(), latency);
}

}
