/*
 * Reads a spool in chunks, scales them, runs them in place through a true-peak limiter and hands
 * them on with the limiter's delay taken out. The main loop and the final flush both go through
 * the lambda `pass`, which drops the lead-in, strips the extra peak channel and emits. The buffers
 * are reused from chunk to chunk, so an emitter has to use or copy its frames before it returns.
 */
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
    // Amplitude, not power: 20 dB is a factor of 10, and -6 dB about 0.501.
    return std::pow(10.0, db / 20.0);
}

}

void limitSpool(const FrameSpool& spool, int rate, double gainDb, double ceilingDbtp, const FrameEmitter& emit,
                FrameSpool* limiterGains, const FrameSpool* partsPeaks)
{
    const int channels = spool.channels();
    // The parts' peaks ride along as one more channel, which shares the gain.
    const int limited = channels + (partsPeaks ? 1 : 0);
    dsp::TruePeakLimiter limiter(rate, limited, {ceilingDbtp});
    const float gain = static_cast<float>(dbToGain(gainDb));
    const std::uint64_t total = spool.frames();
    const auto latency = static_cast<std::uint64_t>(limiter.latency());
    std::vector<float> chunk(std::max<std::size_t>(kChunkFrames, latency) * limited);
    std::vector<float> peaks(partsPeaks ? kChunkFrames : 0);
    // The flush hands `pass` all `latency` frames at once, so this buffer and `gains` must hold
    // the larger of the two counts.
    std::vector<float> mixOnly(partsPeaks ? std::max<std::size_t>(kChunkFrames, latency) * channels : 0);
    std::vector<float> gains(limiterGains ? std::max<std::size_t>(kChunkFrames, latency) : 0);
    float* const gainsOut = limiterGains ? gains.data() : nullptr;
    // Output frame n is input frame n - latency: the first `latency` frames
    // out are the limiter's lead-in, and its flush gives the last ones.
    std::uint64_t skip = latency;
    const auto pass = [&](const float* frames, std::size_t count) {
        // With a latency of 100 and a spool of 4096 frames, the chunk loses 100 and emits 3996,
        // and the flush emits the other 100. A spool of 60 frames drops 60 here and 40 from the
        // flush, which then emits 60.
        const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, count));
        skip -= dropped;
        if (count <= dropped)
            return;
        const float* out = frames + dropped * limited;
        if (partsPeaks) {
            for (std::size_t i = 0; i < count - dropped; ++i)
                for (int c = 0; c < channels; ++c)
                    mixOnly[i * channels + c] = out[i * limited + c];
            out = mixOnly.data();
        }
        emit(out, count - dropped);
        if (limiterGains)
            limiterGains->append(gains.data() + dropped, count - dropped);
    };
    for (std::uint64_t done = 0; done < total;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkFrames, total - done));
        if (partsPeaks) {
            spool.read(done, count, mixOnly.data());
            // `peaks` still holds the last chunk's values; cleared, frames past the end of a
            // shorter `partsPeaks` count as silent.
            std::fill(peaks.begin(), peaks.end(), 0.0f);
            if (done < partsPeaks->frames())
                partsPeaks->read(done,
                                 static_cast<std::size_t>(std::min<std::uint64_t>(count, partsPeaks->frames() - done)),
                                 peaks.data());
            for (std::size_t i = 0; i < count; ++i) {
                for (int c = 0; c < channels; ++c)
                    chunk[i * limited + c] = mixOnly[i * channels + c];
                chunk[i * limited + channels] = peaks[i];
            }
        } else {
            spool.read(done, count, chunk.data());
        }
        // The peak channel is scaled too, so the limiter judges the parts at the level the gain
        // gives them.
        for (std::size_t i = 0; i < count * limited; ++i)
            chunk[i] *= gain;
        limiter.process(chunk.data(), count, gainsOut);
        pass(chunk.data(), count);
        done += count;
    }
    std::vector<float> tail(latency * limited);
    limiter.flush(tail.data(), gainsOut);
    pass(tail.data(), latency);
}

}
