/*
 * Converts a stream of frames through soxr, or copies it when both rates are equal, and counts the
 * frames in and out on the way. The counts persist across calls: process() adds to them, and
 * finish() drains soxr, then uses them to trim or pad the tail to the rounded length. Output is
 * appended to the caller's vector, so one buffer can gather several calls.
 */
#include "codec/Resampler.h"

#include "codec/CodecError.h"

#include <soxr.h>

#include <algorithm>
#include <string>

namespace velmora::codec {

void Resampler::Deleter::operator()(soxr* s) const
{
    soxr_delete(s);
}

Resampler::Resampler(int inputRate, int outputRate, int channels)
    : inputRate_(inputRate)
    , outputRate_(outputRate)
    , channels_(channels)
{
    if (inputRate <= 0 || outputRate <= 0 || channels < 1)
        throw RecordingError("Cannot resample " + std::to_string(inputRate) + " Hz to " + std::to_string(outputRate)
                             + " Hz");
    // Leaves soxr_ null, the sign by which process() and finish() know the pass-through case.
    if (inputRate == outputRate)
        return;
    soxr_error_t error = nullptr;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // The null I/O spec selects soxr's default, interleaved 32-bit floats both ways, which is what
    // run() passes.
    soxr_.reset(
        soxr_create(inputRate, outputRate, static_cast<unsigned>(channels), &error, nullptr, &quality, nullptr));
    if (!soxr_ || error)
        throw RecordingError("Cannot resample " + std::to_string(inputRate) + " Hz to " + std::to_string(outputRate)
                             + " Hz: " + soxr_strerror(error));
}

Resampler::~Resampler() = default;

std::uint64_t Resampler::expectedOutputFrames() const
{
    const auto in = static_cast<std::uint64_t>(inputRate_);
    // Adding half the divisor rounds to nearest: 3 frames from 48000 to 24000 Hz give (72000 +
    // 24000) / 48000 = 2.
    return (inputFrames_ * static_cast<std::uint64_t>(outputRate_) + in / 2) / in;
}

void Resampler::process(const float* interleaved, std::size_t frames, std::vector<float>& out)
{
    inputFrames_ += frames;
    if (!soxr_) {
        out.insert(out.end(), interleaved, interleaved + frames * static_cast<std::size_t>(channels_));
        outputFrames_ += frames;
        return;
    }
    run(interleaved, frames, out);
}

void Resampler::run(const float* in, std::size_t frames, std::vector<float>& out)
{
    const auto ch = static_cast<std::size_t>(channels_);
    // Room for one pass, not a limit: 480 frames from 48000 to 24000 Hz get 240 + 64 = 304. The 64
    // also leaves room when finish() drains with zero frames.
    const std::size_t room = frames * static_cast<std::size_t>(outputRate_) / static_cast<std::size_t>(inputRate_) + 64;
    std::size_t consumed = 0;
    for (;;) {
        const std::size_t base = out.size();
        out.resize(base + room * ch);
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t error = soxr_process(soxr_.get(), in ? in + consumed * ch : nullptr, frames - consumed,
                                                &used, out.data() + base, room, &made);
        // Cuts off the unfilled part before the error check, so a throw leaves no blank samples in
        // out.
        out.resize(base + made * ch);
        if (error)
            throw RecordingError(std::string("Resampling failed: ") + soxr_strerror(error));
        consumed += used;
        outputFrames_ += made;
        // Input fully taken and the output buffer not filled: nothing pending.
        // At the end of the stream soxr is drained until it has nothing left.
        if (made == 0 || (in && consumed == frames && made < room))
            return;
    }
}

void Resampler::finish(std::vector<float>& out)
{
    if (soxr_)
        run(nullptr, 0, out);
    // soxr's own rounding may be off by a frame; the stream length is ours.
    const std::uint64_t target = expectedOutputFrames();
    const auto ch = static_cast<std::size_t>(channels_);
    if (outputFrames_ > target) {
        const auto extra = static_cast<std::size_t>(outputFrames_ - target);
        out.resize(out.size() - std::min(out.size(), extra * ch));
    } else if (outputFrames_ < target) {
        out.resize(out.size() + static_cast<std::size_t>(target - outputFrames_) * ch, 0.0f);
    }
    outputFrames_ = target;
}

}
