#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace velmora::codec {

// Streaming sample-rate converter (soxr, high quality) for interleaved float
// frames. Over a whole stream it emits exactly round(in * outRate / inRate)
// frames, so durations survive resampling. Equal rates pass through.
// Not thread-safe: one thread (the encoder thread) drives an instance.
class Resampler {
public:
    // Throws RecordingError when soxr refuses the rates.
    Resampler(int inputRate, int outputRate, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends the output for `frames` more input frames to `out`.
    void process(const float* interleaved, std::size_t frames, std::vector<float>& out);
    // Ends the stream: appends everything still held back. process() must
    // not be called afterwards.
    void finish(std::vector<float>& out);

    std::uint64_t inputFrames() const { return inputFrames_; }
    std::uint64_t outputFrames() const { return outputFrames_; }
    // round(inputFrames * outputRate / inputRate): the length of the finished stream.
    std::uint64_t expectedOutputFrames() const;

private:
    struct Deleter {
        void operator()(soxr* s) const;
    };
    void run(const float* in, std::size_t frames, std::vector<float>& out);

    int inputRate_;
    int outputRate_;
    int channels_;
    std::unique_ptr<soxr, Deleter> soxr_;
    std::uint64_t inputFrames_ = 0;
    std::uint64_t outputFrames_ = 0;
};

}
