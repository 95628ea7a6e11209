/*
 * Frames are counted and queued on the render thread, and a worker resamples, mixes down, measures
 * and stores them in batches. A failed write is kept as text in `error`, after which frames are
 * dropped until `end` throws it. `end` runs the same steps on the caller's thread for the
 * resampler's remainder, so the figures are complete only after it.
 */
#include "render/normalise/RecordingSpool.h"

#include "engine/AudioFormat.h"
#include "render/StemRecorder.h"

#include <stdexcept>

namespace velmora::render {

RecordingSpool::RecordingSpool(const codec::WaveFormat& format, int cardRate, StemRecorder* stems)
    : stems(stems)
    , channels(format.channels)
    , rate_(format.sampleRate)
    , cardRate(cardRate)
    , resampler(cardRate, format.sampleRate, engine::kChannels)
    , spool(format.channels)
    , meter(format.sampleRate, format.channels)
    , peakMeter(format.sampleRate, format.channels)
    , worker(
          engine::kChannels, [this](const float* frames, std::size_t count) { take(frames, count); }, "velmora-spool")
{ }

void RecordingSpool::writeStems(const float* const* channelStems, std::size_t frames)
{
    if (stems)
        stems->write(channelStems, frames);
}

void RecordingSpool::writeFrames(const float* interleavedStereo, std::size_t frames)
{
    received += frames;
    worker.push(interleavedStereo, frames);
}

void RecordingSpool::end()
{
    // Once the worker has finished, its members can be used from this thread without a lock.
    worker.finish();
    resampled.clear();
    resampler.finish(resampled);
    keep();
    store();
    // Checked last, so that a failure of the final `store` is reported too.
    if (!error.empty())
        throw std::runtime_error(error);
}

std::int64_t RecordingSpool::nextFrame() const
{
    const auto in = static_cast<std::uint64_t>(cardRate);
    // Adding half the divisor rounds to the nearest frame: 1000 frames at 44100 are 1088.4 at
    // 48000, giving 1088.
    return static_cast<std::int64_t>((received * static_cast<std::uint64_t>(rate_) + in / 2) / in);
}

void RecordingSpool::take(const float* interleavedStereo, std::size_t frames)
{
    resampled.clear();
    resampler.process(interleavedStereo, frames, resampled);
    keep();
}

void RecordingSpool::keep()
{
    if (!error.empty())
        return;
    const float* data = resampled.data();
    std::size_t frames = resampled.size() / engine::kChannels;
    if (channels == 1) {
        // Mixing in place works because index i is never ahead of the pair it reads: 0.2 and 0.6
        // become 0.4. The vector keeps its size, so `data` stays valid.
        for (std::size_t i = 0; i < frames; ++i)
            resampled[i] = 0.5f * (resampled[2 * i] + resampled[2 * i + 1]);
    }
    pending.insert(pending.end(), data, data + frames * channels);
    if (pending.size() >= kPendingSamples)
        store();
    meter.add(data, frames);
    peakMeter.add(data, frames);
}

// The frames kept so far into the file: in pieces of about 64 KiB rather
// than one write per rendered block.
void RecordingSpool::store()
{
    if (!error.empty() || pending.empty())
        return;
    try {
        spool.append(pending.data(), pending.size() / static_cast<std::size_t>(channels));
    } catch (const std::exception& failure) {
        // No exception may leave the spool's thread; end() reports it.
        error = failure.what();
    }
    pending.clear();
}

}
