#include "render/StemRecorder.h"

#include "base/FileIo.h"
#include "codec/Recording.h"
#include "codec/TargetFormat.h"
#include "engine/SoundCard.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace velmora::render {

namespace {

constexpr std::size_t kChannels = 2;
// A stem's frames go to its spool in pieces of about 64 KiB.
constexpr std::size_t kPendingSamples = 16384;
constexpr std::size_t kChunkFrames = 4096;

}

struct StemRecorder::Stem {
    explicit Stem(StemChannel channel)
        : channel(std::move(channel))
        , spool(std::filesystem::temp_directory_path())
    {
        pending.reserve(kPendingSamples + 2 * 4096);
    }
    StemChannel channel;
    codec::SpoolFile spool;
    std::vector<float> pending;
};

StemRecorder::StemRecorder(int cardRate, const codec::WaveFormat& format, std::vector<StemChannel> channels)
    : cardRate_(cardRate)
    , format_(format)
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
    stem.pending.clear();
}

void StemRecorder::write(const float* const* stems, std::size_t frames)
{
    frames_ += static_cast<std::int64_t>(frames);
    for (auto& stem : stems_) {
        const float* in = stems[stem->channel.channel];
        stem->pending.insert(stem->pending.end(), in, in + frames * kChannels);
        if (stem->pending.size() >= kPendingSamples)
            store(*stem);
    }
}

void StemRecorder::startSong(const std::string& title, const std::string& copyright)
{
    songs_.push_back({frames_, title, copyright});
}

std::vector<std::filesystem::path> StemRecorder::save(const std::filesystem::path& target, double gainDb)
{
    for (auto& stem : stems_)
        store(*stem);
    if (!error_.empty())
        throw std::runtime_error("Cannot save the stems of " + target.string() + ": " + error_);
    const auto folder = stemsFolder(target);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("Cannot create the folder " + folder.string() + ": " + ec.message());

    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    const std::string extension = codec::extensionFor(format_.encoding);
    std::vector<std::filesystem::path> written;
    std::vector<float> chunk(kChunkFrames * kChannels);
    for (const auto& stem : stems_) {
        const auto file = folder / (stem->channel.name + extension);
        codec::Recording recording(format_, cardRate_);
        for (const auto& song : songs_)
            recording.startSongAt(song.frame, song.title, song.copyright);
        const std::uint64_t bytes = stem->spool.size();
        for (std::uint64_t done = 0; done < bytes;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size() * sizeof(float), bytes - done));
            if (const int error = base::readAllAt(stem->spool.fd(), done, chunk.data(), want))
                throw std::runtime_error("Cannot read back the stem " + file.string() + ": "
                                         + (error < 0 ? "unexpected end" : std::strerror(error)));
            const std::size_t samples = want / sizeof(float);
            for (std::size_t i = 0; i < samples; ++i)
                chunk[i] *= gain;
            recording.write(chunk.data(), samples / kChannels);
            done += want;
        }
        recording.save(file);
        if (recording.failed())
            throw std::runtime_error("Cannot save " + file.string() + ": " + recording.failureMessage());
        written.push_back(file);
    }
    return written;
}

std::unique_ptr<StemRecorder> makeStemRecorder(const engine::SoundCard& card, const codec::WaveFormat& format,
                                               const std::vector<SongFile>& songs)
{
    auto channels = stemChannels(songs);
    if (channels.empty())
        return nullptr;
    return std::make_unique<StemRecorder>(card.sampleRate(), format, std::move(channels));
}

}
