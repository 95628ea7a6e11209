#include "render/normalise/NormalisingRecorder.h"

#include "dsp/LoudnessMeter.h"
#include "render/normalise/EncodedLoudness.h"
#include "dsp/TruePeakMeter.h"
#include "codec/CodecError.h"
#include "base/FileDescriptor.h"
#include "base/FrameWorker.h"
#include "codec/Recording.h"
#include "codec/Resampler.h"
#include "codec/SpoolFile.h"
#include "codec/SplitMp3.h"
#include "engine/AudioFormat.h"
#include "engine/AudioInput.h"
#include "engine/SoundCard.h"
#include "dsp/TruePeakLimiter.h"
#include "render/StemRecorder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <sstream>
#include <stdexcept>

namespace velmora::render {

namespace {

constexpr std::size_t kChunkFrames = 4096;
// An encoding whose decoded loudness misses by more than this, or whose
// true peak is over the ceiling, is done again with gain and ceiling
// corrected, at most kMaxEncodings times in all.
constexpr double kToleranceLu = 0.3;
// The encoder's low-pass takes away highs that loudness weighting counts:
// decoded MP3s of our formats measure 0.4-0.5 LU below what went in, so the
// first encoding aims this much higher and most targets need only one.
// Opus and Vorbis keep the highs of our formats' rates; FLAC and WAV lose
// nothing.
double expectedEncoderLossLu(const codec::WaveFormat& format)
{
    return format.encoding == codec::WaveFormat::Encoding::Mp3 ? 0.45 : 0.0;
}

bool lossy(const codec::WaveFormat& format)
{
    return format.encoding != codec::WaveFormat::Encoding::Flac && format.encoding != codec::WaveFormat::Encoding::Pcm;
}
// An encoding whose peak went over is done again with the ceiling lowered
// by the overshoot and this much more: the encoder's peaks move by a few
// tenths of a dB from one ceiling to the next, not always down.
constexpr double kPeakMarginDb = 0.3;
constexpr int kMaxEncodings = 8;
// A lossy target the limiter shapes hard (peaks pushed this far over the ceiling)
// mostly comes out of the encoder 0.6-1.8 dB over where it went in (six of
// the nine such targets measured, in all four formats), so its first
// encoding is limited this much further under the ceiling: most then need
// one encoding instead of two.
constexpr double kHardLimitingDb = 5.0;
constexpr double kHardLimitingMarginDb = 1.2;
// Before each encoding the gain is found on the limiter's output alone
// (far cheaper than encoding and decoding), to this closeness, in at most
// this many passes over the spool.
constexpr double kSearchToleranceLu = 0.1;
constexpr int kMaxSearchPasses = 6;
// The limiter leaves a stream whose true peak stays this far under its
// ceiling alone: its loudness is then the spool's plus the gain.
constexpr double kUntouchedHeadroomDb = 0.5;
constexpr double kMinSlope = 0.1;
constexpr double kMaxStepDb = 12.0;
// Missing by more than this is worth a warning.
constexpr double kMissLu = 0.5;

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Frames [first, first + count) of a spool of `channels` floats per frame.
void readFrames(int fd, int channels, std::uint64_t first, std::size_t count, float* out)
{
    const std::size_t bytes = count * static_cast<std::size_t>(channels) * sizeof(float);
    const auto offset = static_cast<off_t>(first * static_cast<std::uint64_t>(channels) * sizeof(float));
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd, reinterpret_cast<char*>(out) + done, bytes - done,
                                  offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("Cannot read back the recording: ")
                                     + (n < 0 ? std::strerror(errno) : "unexpected end"));
        done += static_cast<std::size_t>(n);
    }
}

}

// One encoding of the target: by a Recording, or an MP3 made in two halves.
struct NormalisingRecorder::Encoding {
    std::unique_ptr<codec::Recording> recording;
    std::optional<codec::SplitMp3> split;
    codec::TagContents tags;  // the split one's

    bool failed() const { return recording && recording->failed(); }
    std::string failureMessage() const { return recording ? recording->failureMessage() : std::string(); }
    void writeTo(int fd, const std::filesystem::path& target)
    {
        if (split)
            split->writeTo(fd, target, tags);
        else
            recording->writeTo(fd, target);
    }
    void save(const std::filesystem::path& target)
    {
        if (split)
            split->save(target, tags);
        else
            recording->save(target);
    }
};

// Takes the card's frames, resampled to the format's rate and mixed down
// to its channel count, into the spool and the meters. The render thread
// only hands the frames over: the work is done on a thread of its own, so
// that the synthesizer, the conversion's longest work, has a core to itself.
class NormalisingRecorder::Spool final : public engine::FrameSink {
public:
    Spool(const codec::WaveFormat& format, int cardRate, render::StemRecorder* stems)
        : stems(stems)
        , channels(format.channels)
        , rate(format.sampleRate)
        , cardRate(cardRate)
        , resampler(cardRate, format.sampleRate, engine::kChannels)
        , file(std::filesystem::temp_directory_path())
        , meter(format.sampleRate, format.channels)
        , peakMeter(format.sampleRate, format.channels)
        , worker(engine::kChannels, [this](const float* frames, std::size_t count) { take(frames, count); },
                 "velmora-spool")
    {
    }

    // Render thread.
    void writeStems(const float* const* channelStems, std::size_t frames) override
    {
        if (stems)
            stems->write(channelStems, frames);
    }

    // Render thread.
    void writeFrames(const float* interleavedStereo, std::size_t frames) override
    {
        received += frames;
        worker.push(interleavedStereo, frames);
    }

    // Producer stopped: the frames handed over, then the resampler's last.
    void end()
    {
        worker.finish();
        resampled.clear();
        resampler.finish(resampled);
        keep();
        store();
        if (!error.empty())
            throw std::runtime_error(error);
    }

    // Frames [first, first + count) of the spool into `out` (interleaved, the
    // format's channels).
    void read(std::uint64_t first, std::size_t count, float* out) const
    {
        readFrames(file.fd(), channels, first, count, out);
    }

    std::uint64_t frames() const { return file.size() / (channels * sizeof(float)); }
    // Where the frame that comes next lands at the format's rate (the
    // resampler may still hold some of those before it). Producer stopped.
    std::int64_t nextFrame() const
    {
        const auto in = static_cast<std::uint64_t>(cardRate);
        return static_cast<std::int64_t>((received * static_cast<std::uint64_t>(rate) + in / 2) / in);
    }

    render::StemRecorder* const stems;
    const int channels;
    const int rate;
    const int cardRate;
    std::uint64_t received = 0;  // frames in, at the card's rate
    dsp::LoudnessMeter& loudness() { return meter; }
    double truePeakDbtp() const { return peakMeter.truePeakDbtp(); }

private:
    // The spool's thread.
    void take(const float* interleavedStereo, std::size_t frames)
    {
        resampled.clear();
        resampler.process(interleavedStereo, frames, resampled);
        keep();
    }

    void keep()
    {
        if (!error.empty())
            return;
        const float* data = resampled.data();
        std::size_t frames = resampled.size() / engine::kChannels;
        if (channels == 1) {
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
    void store()
    {
        if (!error.empty() || pending.empty())
            return;
        try {
            file.append(reinterpret_cast<const std::uint8_t*>(pending.data()), pending.size() * sizeof(float));
        } catch (const std::exception& failure) {
            // No exception may leave the spool's thread; finish() reports it.
            error = failure.what();
        }
        pending.clear();
    }

    // The spool's thread owns these until the worker finished.
    codec::Resampler resampler;
    codec::SpoolFile file;
    dsp::LoudnessMeter meter;
    dsp::TruePeakMeter peakMeter;
    std::vector<float> resampled;
    static constexpr std::size_t kPendingSamples = 16384;
    std::vector<float> pending;
    std::string error;

    // Frames at the card's rate, from the render thread to the spool's.
    base::FrameWorker worker;  // last: its thread starts once the rest is made
};

NormalisingRecorder::NormalisingRecorder(engine::SoundCard& card, const codec::WaveFormat& format,
                                         double targetLufs, std::unique_ptr<render::StemRecorder> stems,
                                         const IdleCores* cores)
    : card(card)
    , format(format)
    , targetLufs(targetLufs)
    , stems(std::move(stems))
    , cores(cores)
    , spool(std::make_unique<Spool>(format, card.sampleRate(), this->stems.get()))
{
}

NormalisingRecorder::~NormalisingRecorder()
{
    card.recordInput().attach(nullptr);
}

void NormalisingRecorder::record()
{
    card.recordInput().attach(spool.get());
}

void NormalisingRecorder::pause()
{
    card.recordInput().attach(nullptr);
}

void NormalisingRecorder::resume()
{
    card.recordInput().attach(spool.get());
}

void NormalisingRecorder::startSong(const std::string& title, const std::string& copyright)
{
    songs.push_back({spool->nextFrame(), title, copyright});
    if (stems)
        stems->startSong(title, copyright);
}

namespace {

// Where each encoding is put to be measured: a file in memory with no
// name, so nothing is left behind whatever ends the process.
base::FileDescriptor anonymousFile()
{
    base::FileDescriptor file(::memfd_create("velmora-measured-encoding", MFD_CLOEXEC));
    if (!file)
        throw std::runtime_error(std::string("Cannot make a file in memory to measure an encoding: ")
                                 + std::strerror(errno));
    return file;
}

std::string figure(double value)
{
    std::ostringstream text;
    text.precision(1);
    text << std::fixed << value;
    return text.str();
}

}

// Gain and limiter over the whole spool, the frames in order to `emit`.
void NormalisingRecorder::limit(double gainDb, double ceilingDbtp,
                                const std::function<void(const float*, std::size_t)>& emit) const
{
    const int channels = spool->channels;
    dsp::TruePeakLimiter limiter(spool->rate, channels, {ceilingDbtp});
    const float gain = static_cast<float>(dbToGain(gainDb));
    const std::uint64_t total = spool->frames();
    const auto latency = static_cast<std::uint64_t>(limiter.latency());
    std::vector<float> chunk(kChunkFrames * channels);
    // Output frame n is input frame n - latency: the first `latency` frames
    // out are the limiter's lead-in, and its flush gives the last ones.
    std::uint64_t skip = latency;
    const auto pass = [&](const float* frames, std::size_t count) {
        const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, count));
        skip -= dropped;
        if (count > dropped)
            emit(frames + dropped * channels, count - dropped);
    };
    for (std::uint64_t done = 0; done < total;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkFrames, total - done));
        spool->read(done, count, chunk.data());
        for (std::size_t i = 0; i < count * channels; ++i)
            chunk[i] *= gain;
        limiter.process(chunk.data(), count);
        pass(chunk.data(), count);
        done += count;
    }
    std::vector<float> tail(latency * channels);
    limiter.flush(tail.data());
    pass(tail.data(), latency);
}

// A fresh encoding of the limiter's output.
NormalisingRecorder::Encoding NormalisingRecorder::encode(double gainDb, double ceilingDbtp,
                                                          const std::filesystem::path& target) const
{
    if (format.encoding == codec::WaveFormat::Encoding::Mp3 && cores && cores->idle() > 0)
        if (auto halves = encodeInTwo(gainDb, ceilingDbtp, target))
            return std::move(*halves);
    auto recording = std::make_unique<codec::Recording>(format, spool->rate);
    for (const auto& start : songs)
        recording->startSongAt(start.frame, start.title, start.copyright);
    std::vector<float> stereo(kChunkFrames * engine::kChannels);
    limit(gainDb, ceilingDbtp, [&](const float* frames, std::size_t count) {
        if (spool->channels == 1) {
            // The recording takes stereo and mixes it down to exactly this.
            for (std::size_t i = 0; i < count; ++i)
                stereo[2 * i] = stereo[2 * i + 1] = frames[i];
            frames = stereo.data();
        }
        recording->write(frames, count);
    });
    return Encoding{std::move(recording), std::nullopt, {}};
}

// The same in two halves at once, from the limiter's output kept in a
// spool of its own: the limiter runs on a thread of its own, ahead of both
// encoders, which wait for the frames they need. Nothing when the target is
// too short to split or no seam is found.
std::optional<NormalisingRecorder::Encoding> NormalisingRecorder::encodeInTwo(double gainDb, double ceilingDbtp,
                                                                              const std::filesystem::path& target) const
{
    const std::uint64_t total = spool->frames();  // what the limiter gives out too
    if (!codec::worthEncodingMp3InTwo(format, total))
        return std::nullopt;
    const int channels = spool->channels;
    codec::SpoolFile limited(std::filesystem::temp_directory_path());
    std::mutex mutex;
    std::condition_variable progressed;
    std::uint64_t ready = 0;
    bool ended = false;
    std::string failure;
    std::thread limiter([&] {
        try {
            limit(gainDb, ceilingDbtp, [&](const float* frames, std::size_t count) {
                limited.append(reinterpret_cast<const std::uint8_t*>(frames), count * channels * sizeof(float));
                std::lock_guard lock(mutex);
                ready += count;
                progressed.notify_all();
            });
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex);
            failure = error.what();
        }
        std::lock_guard lock(mutex);
        ended = true;
        progressed.notify_all();
    });
    const codec::FrameReader read = [&](std::uint64_t first, std::size_t count, float* out) {
        {
            std::unique_lock lock(mutex);
            progressed.wait(lock, [&] { return ready >= first + count || ended; });
            if (ready < first + count)
                throw codec::SaveError("Cannot save " + target.string() + ": "
                                       + (failure.empty() ? std::string("the limiter stopped early") : failure));
        }
        readFrames(limited.fd(), channels, first, count, out);
    };
    std::optional<codec::SplitMp3> split;
    try {
        split = codec::encodeMp3InTwo(format, spool->rate, total, read);
    } catch (...) {
        limiter.join();
        throw;
    }
    limiter.join();
    if (!split)
        return std::nullopt;
    return Encoding{nullptr, std::move(split),
                    codec::songTags(songs, static_cast<std::int64_t>(total), spool->rate, target)};
}

// Integrated loudness of the limiter's output, before encoding.
double NormalisingRecorder::limitedLufs(double gainDb, double ceilingDbtp) const
{
    if (spool->truePeakDbtp() + gainDb < ceilingDbtp - kUntouchedHeadroomDb)
        return spoolLufs + gainDb;
    dsp::LoudnessMeter meter(spool->rate, spool->channels);
    limit(gainDb, ceilingDbtp, [&](const float* frames, std::size_t count) { meter.add(frames, count); });
    return meter.integratedLufs();
}

// The gain that brings the limiter's output to `wantedLufs`, starting from
// `gainDb`, and what it measures there. Where the limiter acts hard, a dB
// more gain brings less than a dB more loudness: each next try follows the
// slope of the last two, the first the `slope` seen before.
NormalisingRecorder::Level NormalisingRecorder::levelFor(double wantedLufs, double ceilingDbtp, double gainDb,
                                                         double slope) const
{
    Level level{gainDb, limitedLufs(gainDb, ceilingDbtp), slope};
    for (int pass = 1; pass < kMaxSearchPasses && std::fabs(level.lufs - wantedLufs) > kSearchToleranceLu; ++pass) {
        const double step = std::clamp((wantedLufs - level.lufs) / level.slope, -kMaxStepDb, kMaxStepDb);
        Level next{level.gainDb + step, limitedLufs(level.gainDb + step, ceilingDbtp), level.slope};
        if (!std::isfinite(next.lufs))
            break;
        next.slope = std::clamp((next.lufs - level.lufs) / step, kMinSlope, 1.0);
        level = next;
    }
    return level;
}

render::TargetReport NormalisingRecorder::finish(const std::filesystem::path& target)
{
    card.recordInput().attach(nullptr);
    spool->end();

    render::TargetReport report;
    report.target = target;
    report.seconds = static_cast<double>(spool->frames()) / spool->rate;
    report.samples = static_cast<std::int64_t>(spool->frames());
    report.sampleRate = spool->rate;
    report.channels = format.channels;

    spoolLufs = spool->loudness().integratedLufs();
    const bool audible = std::isfinite(spoolLufs);
    double encoderLossLu = expectedEncoderLossLu(format);
    double gainDb = audible ? targetLufs + encoderLossLu - spoolLufs : 0.0;
    double ceiling = kCeilingDbtp;

    // The encoder shifts both figures a little (its low-pass takes some
    // loudness, its coding error adds to peaks), so each encoding is decoded
    // and measured as a player would; one that misses is done again with
    // the loss it showed and the ceiling lowered by the peak's overshoot.
    const base::FileDescriptor measured = anonymousFile();
    Encoding recording;
    LoudnessFigures figures{};
    double slope = 1.0;
    for (int attempt = 0; attempt < kMaxEncodings; ++attempt) {
        Level level{gainDb, spoolLufs + gainDb, slope};
        if (audible)
            level = levelFor(targetLufs + encoderLossLu, ceiling, gainDb, slope);
        if (attempt == 0 && audible && lossy(format) && spool->truePeakDbtp() + level.gainDb - ceiling > kHardLimitingDb) {
            ceiling -= kHardLimitingMarginDb;
            level = levelFor(targetLufs + encoderLossLu, ceiling, level.gainDb, level.slope);
        }
        gainDb = level.gainDb;
        slope = level.slope;
        recording = encode(gainDb, ceiling, target);
        if (::ftruncate(measured.get(), 0) != 0 || ::lseek(measured.get(), 0, SEEK_SET) != 0)
            throw codec::SaveError("Cannot measure the encoding of " + target.string() + ": " + std::strerror(errno));
        recording.writeTo(measured.get(), target);
        // A recording that failed (its temporary file's disk filled up)
        // holds only what came before the fault: not the target.
        if (recording.failed())
            throw codec::SaveError("Cannot save " + target.string() + ": " + recording.failureMessage());
        figures = measureEncoding(measured.get(), format, target);
        if (!audible || !std::isfinite(figures.integratedLufs) || !std::isfinite(level.lufs))
            break;
        const bool loudnessRight = std::fabs(figures.integratedLufs - targetLufs) <= kToleranceLu;
        const bool peakRight = figures.truePeakDbtp <= kCeilingDbtp;
        if (loudnessRight && peakRight)
            break;
        encoderLossLu = level.lufs - figures.integratedLufs;
        if (!peakRight)
            ceiling -= figures.truePeakDbtp - kCeilingDbtp + kPeakMarginDb;
    }
    if (!audible)
        report.warnings.push_back({"loudness", "too quiet to measure its loudness: not normalised", {}, {}});
    else if (std::fabs(figures.integratedLufs - targetLufs) > kMissLu)
        report.warnings.push_back(
            {"loudness", "reaches only " + figure(figures.integratedLufs) + " LUFS under the true-peak ceiling", {}, {}});
    if (figures.truePeakDbtp > kCeilingDbtp)
        report.warnings.push_back({"true-peak", "true peak " + figure(figures.truePeakDbtp) + " dBTP", {}, {}});

    // The stems first: a target whose name is there is whole, stems and all
    // (--skip-existing leaves it alone).
    if (stems)
        stems->save(target, audible ? gainDb : 0.0);
    recording.save(target);
    report.integratedLufs = figures.integratedLufs;
    report.truePeakDbtp = figures.truePeakDbtp;
    if (audible)
        report.gainDb = gainDb;
    return report;
}

}
