/*
 * Keeps each channel's stereo floats on disk while the card renders, then reads them back to
 * measure or encode them. write() gathers samples in memory and store() moves them to the stem's
 * spool; peaks() and save() flush what is left the same way, then stream each spool through
 * read(). A spool fault in write() is kept in error_ and thrown by whichever of those two runs
 * next. Nothing here locks, so rendering must have stopped before either is called.
 */
#include "render/StemRecorder.h"

#include "base/FileIo.h"
#include "codec/Recording.h"
#include "codec/Resampler.h"
#include "codec/TargetFormat.h"
#include "dsp/LoudnessMeter.h"
#include "engine/SoundCard.h"
#include "render/normalise/FrameSpool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace velmora::render {

namespace {

constexpr std::size_t kChannels = 2;
// A stem's frames go to its spool in pieces of about 64 KiB.
constexpr std::size_t kPendingSamples = 16384;
constexpr std::size_t kChunkFrames = 4096;

// The largest of `count` magnitudes (none NaN), 0 for none: eight running
// maxima side by side rather than one long chain of comparisons, each
// waiting for the one before.
float largestOf(const float* values, std::size_t count)
{
    constexpr std::size_t kWays = 8;
    // Starting from 0 is right only because the values are magnitudes; it also gives the result
    // for an empty input.
    float largest[kWays] = {};
    std::size_t i = 0;
    for (; i + kWays <= count; i += kWays)
        for (std::size_t k = 0; k < kWays; ++k)
            largest[k] = std::max(largest[k], values[i + k]);
    // The remainder after the groups of eight: of 19 values, 16 go through the loop above and 3
    // through this one.
    for (; i < count; ++i)
        largest[0] = std::max(largest[0], values[i]);
    return *std::max_element(largest, largest + kWays);
}

}

// One channel's recording in two parts: the spool holds the older samples and `pending` the
// newest, so the spool is complete only after a store().
struct StemRecorder::Stem {
    explicit Stem(StemChannel channel) : channel(std::move(channel)), spool(std::filesystem::temp_directory_path())
    {
        // Before a block arrives `pending` holds fewer than kPendingSamples, so a block of up to
        // 4096 stereo frames fits without an allocation on the render thread.
        pending.reserve(kPendingSamples + 2 * 4096);
    }
    StemChannel channel;
    codec::SpoolFile spool;
    std::vector<float> pending;
};

StemRecorder::StemRecorder(int cardRate, const codec::WaveFormat& format, std::vector<StemChannel> channels,
                           std::filesystem::path folder)
    : cardRate_(cardRate)
    , format_(format)
    , folder_(std::move(folder))
{
    for (auto& channel : channels)
        stems_.push_back(std::make_unique<Stem>(std::move(channel)));
}

StemRecorder::~StemRecorder() = default;

void StemRecorder::store(Stem& stem)
{
    if (error_.empty() && !stem.pending.empty()) {
        try {
            stem.spool.append(reinterpret_cast<const std::uint8_t*>(stem.pending.data()),
                              stem.pending.size() * sizeof(float));
        } catch (const std::exception& failure) {
            // No exception may leave the render thread; save() reports it.
            error_ = failure.what();
        }
    }
    // Cleared after a fault too, or the samples would pile up in memory for the rest of the
    // render. The gap reaches no file, since error_ makes save() throw before it writes.
    stem.pending.clear();
}

void StemRecorder::write(const float* const* stems, std::size_t frames)
{
    // Counted once a block, not once a stem, and at the card's rate; startSong() takes its
    // positions from here.
    frames_ += static_cast<std::int64_t>(frames);
    for (auto& stem : stems_) {
        // Indexed by MIDI channel, not by the stem's place in stems_, as silent channels have no
        // stem.
        const float* in = stems[stem->channel.channel];
        stem->pending.insert(stem->pending.end(), in, in + frames * kChannels);
        if (stem->pending.size() >= kPendingSamples)
            store(*stem);
    }
}

void StemRecorder::startSong(const std::string& title, const std::string& copyright)
{
    // The count of frames so far is also the index of the next one, where the song begins.
    songs_.push_back({frames_, title, copyright});
}

// The stem's frames, at the card's rate or resampled to the format's, in
// chunks to `take` (which may change them).
void StemRecorder::read(const Stem& stem, bool atFormatRate, const std::function<void(float*, std::size_t)>& take) const
{
    // A new resampler for each call, so nothing of one stem carries over into the next.
    std::unique_ptr<codec::Resampler> resampler;
    if (atFormatRate && cardRate_ != format_.sampleRate)
        resampler = std::make_unique<codec::Resampler>(cardRate_, format_.sampleRate, static_cast<int>(kChannels));
    std::vector<float> chunk(kChunkFrames * kChannels);
    std::vector<float> resampled;
    const std::uint64_t bytes = stem.spool.size();
    for (std::uint64_t done = 0; done < bytes;) {
        // Whole frames: the spool holds nothing else.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size() * sizeof(float), bytes - done));
        if (const int error = base::readAllAt(stem.spool.fd(), done, chunk.data(), want); error != 0)
            throw std::runtime_error("Cannot read back the stem " + stem.channel.name + ": "
                                     + (error > 0 ? std::strerror(error) : "unexpected end"));
        const std::size_t frames = want / sizeof(float) / kChannels;
        if (resampler) {
            resampled.clear();
            resampler->process(chunk.data(), frames, resampled);
            take(resampled.data(), resampled.size() / kChannels);
        } else {
            take(chunk.data(), frames);
        }
        done += want;
    }
    // The resampler may still hold the last frames; without this step the stem would lose its end.
    if (resampler) {
        resampled.clear();
        resampler->finish(resampled);
        take(resampled.data(), resampled.size() / kChannels);
    }
}

std::unique_ptr<FrameSpool> StemRecorder::peaks(float& largest)
{
    for (auto& stem : stems_)
        store(*stem);
    if (!error_.empty())
        throw std::runtime_error("Cannot read back the stems: " + error_);
    largest = 0.0f;
    std::unique_ptr<FrameSpool> sofar;
    std::vector<float> frame;
    for (const auto& stem : stems_) {
        // Each stem's into a spool of its own, with the peaks of those before.
        auto next = std::make_unique<FrameSpool>(1);
        std::uint64_t at = 0;
        read(*stem, true, [&](float* frames, std::size_t count) {
            // Zeros first, so frames past the end of the earlier spool count as silence.
            frame.assign(count, 0.0f);
            if (sofar && at < sofar->frames())
                sofar->read(at, static_cast<std::size_t>(std::min<std::uint64_t>(count, sofar->frames() - at)),
                            frame.data());
            for (std::size_t i = 0; i < count; ++i)
                frame[i] = std::max({frame[i], std::fabs(frames[2 * i]), std::fabs(frames[2 * i + 1])});
            largest = std::max(largest, largestOf(frame.data(), count));
            next->append(frame.data(), count);
            at += count;
        });
        // Frees the previous spool, so at most two exist at a time however many stems there are.
        // Without stems the result stays null.
        sofar = std::move(next);
    }
    return sofar;
}

std::vector<StemReport> StemRecorder::save(const std::filesystem::path& target, double gainDb,
                                           const FrameSpool* limiterGains)
{
    for (auto& stem : stems_)
        store(*stem);
    if (!error_.empty())
        throw std::runtime_error("Cannot save the stems of " + target.string() + ": " + error_);
    const auto folder = folder_.empty() ? stemsFolder(target) : folder_;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("Cannot create the folder " + folder.string() + ": " + ec.message());

    // Decibels to an amplitude factor: 0 dB gives 1, -20 dB gives 0.1.
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    const std::string extension = codec::extensionFor(format_.encoding);
    // With the limiter's gains the stems are resampled first, to be
    // multiplied frame by frame at the rate the limiter ran at.
    const int recordingRate = limiterGains ? format_.sampleRate : cardRate_;
    std::vector<StemReport> written;
    std::vector<float> frameGains;
    for (const auto& stem : stems_) {
        const auto file = folder / (stem->channel.name + extension);
        codec::Recording recording(format_, recordingRate);
        dsp::LoudnessMeter meter(recordingRate, static_cast<int>(kChannels));
        for (const auto& song : songs_) {
            // Song starts were counted at the card's rate, so they are scaled, rounding to the
            // nearest frame: frame 1000 at 44100 Hz becomes 1088 at 48000 Hz.
            const std::int64_t frame =
                recordingRate == cardRate_ ? song.frame : (song.frame * recordingRate + cardRate_ / 2) / cardRate_;
            recording.startSongAt(frame, song.title, song.copyright);
        }
        std::uint64_t out = 0;  // frames written at the recording's rate
        read(*stem, limiterGains != nullptr, [&](float* frames, std::size_t count) {
            if (limiterGains) {
                const std::uint64_t available = limiterGains->frames();
                // Stops the stem where the gains stop: with 10000 gains and 8192 frames out, a
                // chunk of 4096 is cut to 1808. The inner min keeps the unsigned subtraction from
                // wrapping.
                count = static_cast<std::size_t>(std::min<std::uint64_t>(count, available - std::min(out, available)));
                frameGains.resize(count);
                limiterGains->read(out, count, frameGains.data());
                for (std::size_t i = 0; i < count; ++i) {
                    // One gain for both sides of the frame, which keeps the stereo balance.
                    const float g = gain * frameGains[i];
                    frames[2 * i] *= g;
                    frames[2 * i + 1] *= g;
                }
            } else {
                for (std::size_t i = 0; i < count * kChannels; ++i)
                    frames[i] *= gain;
            }
            // Measured after the gain, so the reported loudness is that of the samples handed to
            // the encoder.
            meter.add(frames, count);
            recording.write(frames, count);
            out += count;
        });
        recording.save(file);
        if (recording.failed())
            throw std::runtime_error("Cannot save " + file.string() + ": " + recording.failureMessage());
        // A stem with no measurable loudness, such as a silent one, is reported without a value
        // rather than as infinity.
        const double lufs = meter.integratedLufs();
        written.push_back({stem->channel.channel, stem->channel.name, file,
                           std::isfinite(lufs) ? std::optional(lufs) : std::nullopt});
    }
    return written;
}

std::unique_ptr<StemRecorder> makeStemRecorder(const engine::SoundCard& card, const codec::WaveFormat& format,
                                               const std::vector<SongFile>& songs, const CompanionFiles& files)
{
    auto channels = stemChannels(songs, files.stemNaming);
    // Null tells the caller there are no stems to feed or save; PlainRecorder tests for it.
    if (channels.empty())
        return nullptr;
    // An empty folder is passed on as it is, because the target's name is known only in save().
    return std::make_unique<StemRecorder>(card.sampleRate(), format, std::move(channels), files.stemsFolder);
}

}
