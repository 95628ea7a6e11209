#pragma once

// Takes the card's frames, resampled to the format's rate and mixed down
// to its channel count, into a FrameSpool, and measures their loudness and
// true peak on the way. The render thread only hands the frames over: the
// work is done on a thread of its own, so that the synthesizer, the
// conversion's longest work, has a core to itself.

#include "base/FrameWorker.h"
#include "codec/Resampler.h"
#include "codec/WaveFormat.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/TruePeakMeter.h"
#include "engine/AudioInput.h"
#include "render/normalise/FrameSpool.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::render {

class StemRecorder;

class RecordingSpool final : public engine::FrameSink {
public:
    // Throws std::exception when no spool can be made. `stems`, if any, gets
    // the card's channel stems.
    RecordingSpool(const codec::WaveFormat& format, int cardRate, StemRecorder* stems);

    // Render thread.
    void writeStems(const float* const* channelStems, std::size_t frames) override;
    void writeFrames(const float* interleavedStereo, std::size_t frames) override;

    // Producer stopped: the frames handed over, then the resampler's last.
    // Throws std::runtime_error when the spool could not take them.
    void end();

    // Where the frame that comes next lands at the format's rate (the
    // resampler may still hold some of those before it). Producer stopped.
    std::int64_t nextFrame() const;

    // Once ended: what was recorded, at the format's rate and channels.
    const FrameSpool& frames() const { return spool; }
    int rate() const { return rate_; }
    double integratedLufs() { return meter.integratedLufs(); }
    double truePeakDbtp() const { return peakMeter.truePeakDbtp(); }

private:
    // The spool's thread.
    void take(const float* interleavedStereo, std::size_t frames);
    void keep();
    void store();

    StemRecorder* const stems;
    const int channels;
    const int rate_;
    const int cardRate;
    std::uint64_t received = 0;  // frames in, at the card's rate; render thread

    // The spool's thread owns these until the worker finished.
    codec::Resampler resampler;
    FrameSpool spool;
    dsp::LoudnessMeter meter;
    dsp::TruePeakMeter peakMeter;
    std::vector<float> resampled;
    static constexpr std::size_t kPendingSamples = 16384;
    std::vector<float> pending;
    std::string error;

    // Frames at the card's rate, from the render thread to the spool's.
    base::FrameWorker worker;  // last: its thread starts once the rest is made
};

}
