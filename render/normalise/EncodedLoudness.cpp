/*
 * Measures the loudness and true peak of an encoded file by decoding it block by block into two
 * meters, so the whole sound is never held in memory. MP3 goes through the project's own decoder,
 * with the peak meter fed by a worker; the other formats go through libsndfile, with both meters
 * fed in turn on the calling thread.
 */
#include "render/normalise/EncodedLoudness.h"

#include "base/FrameWorker.h"
#include "codec/Mp3Decoder.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/TruePeakMeter.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velmora::render {

namespace {

// Counted in frames, not samples: a stereo block holds 32768 floats.
constexpr sf_count_t kBlockFrames = 16384;

struct SndfileDeleter {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Builds the exception without throwing it; the callers throw.
std::runtime_error failure(const std::filesystem::path& name, const std::string& why)
{
    return std::runtime_error("Cannot decode " + name.string() + " to measure it: " + why);
}

LoudnessFigures measureMp3(int fd, const std::filesystem::path& name)
{
    codec::Mp3Decoder decoder(fd, name);
    const auto channels = static_cast<std::size_t>(decoder.channels());
    dsp::LoudnessMeter loudness(decoder.sampleRate(), decoder.channels());
    // The costlier meter beside the decoder, on a core of its own if one is free.
    dsp::TruePeakMeter truePeak(decoder.sampleRate(), decoder.channels());
    // The worker's callback refers to truePeak, so the meter is declared first and outlives the
    // worker, also when decoding throws.
    base::FrameWorker peaks(
        decoder.channels(), [&](const float* frames, std::size_t count) { truePeak.add(frames, count); },
        "velmora-peaks");
    for (auto block = decoder.read(); !block.empty(); block = decoder.read()) {
        // The block's size counts single samples, while the meters take frames: 2304 stereo
        // samples are 1152 frames.
        loudness.add(block.data(), block.size() / channels);
        peaks.push(block.data(), block.size() / channels);
    }
    // The worker must be done with the pushed frames before the peak is read, or the last blocks
    // could be missing from it.
    peaks.finish();
    return {loudness.integratedLufs(), truePeak.truePeakDbtp()};
}

// FLAC, WAV, Ogg Opus and Ogg Vorbis, each as long as its container says.
LoudnessFigures measureWithSndfile(int fd, const std::filesystem::path& name)
{
    // The descriptor may stand at the end of what was just written to it, and libsndfile reads
    // from the current offset.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        throw failure(name, std::strerror(errno));
    SF_INFO info{};
    // libsndfile leaves a descriptor it was given open when told so.
    std::unique_ptr<SNDFILE, SndfileDeleter> file(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
    // With no handle to ask, a null one gives the reason the last open failed.
    if (!file)
        throw failure(name, sf_strerror(nullptr));
    dsp::LoudnessMeter loudness(info.samplerate, info.channels);
    dsp::TruePeakMeter truePeak(info.samplerate, info.channels);
    std::vector<float> buffer(static_cast<std::size_t>(kBlockFrames * info.channels));
    for (;;) {
        const sf_count_t frames = sf_readf_float(file.get(), buffer.data(), kBlockFrames);
        if (frames <= 0)
            break;
        loudness.add(buffer.data(), static_cast<std::size_t>(frames));
        truePeak.add(buffer.data(), static_cast<std::size_t>(frames));
    }
    // A read of zero frames means either the end or a fault; without this check a broken file
    // would be measured as a shorter one.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw failure(name, sf_strerror(file.get()));
    return {loudness.integratedLufs(), truePeak.truePeakDbtp()};
}

}

LoudnessFigures measureEncoding(int fd, const codec::WaveFormat& format, const std::filesystem::path& name)
{
    if (format.encoding == codec::WaveFormat::Encoding::Mp3)
        return measureMp3(fd, name);
    return measureWithSndfile(fd, name);
}

}
