/*
 * Chooses how a target is encoded and hides the choice behind one type. An MP3 is first tried in
 * two halves; whatever that declines, and the other formats, go through a single recording. The
 * result holds either a `split` or a `recording`, and `writeTo` and `save` branch on `split`, so a
 * default-made one has to be assigned before it is written.
 */
#include "render/normalise/TargetEncoding.h"

#include "codec/Recording.h"
#include "engine/AudioFormat.h"
#include "render/normalise/LimitedSpool.h"
#include "render/normalise/SplitEncoding.h"

#include <vector>

namespace velmora::render {

namespace {

constexpr std::size_t kChunkFrames = 4096;

TargetEncoding encodeWhole(const SpooledTarget& spooled, double gainDb, double ceilingDbtp)
{
    auto recording = std::make_unique<codec::Recording>(spooled.format, spooled.rate);
    for (const auto& start : spooled.songs)
        recording->startSongAt(start.frame, start.title, start.copyright);
    // Holds kChunkFrames stereo pairs, the most a mono emit may bring at once; keep it in step
    // with what `limitSpool` emits.
    std::vector<float> stereo(kChunkFrames * engine::kChannels);
    const bool mono = spooled.spool.channels() == 1;
    limitSpool(
        spooled.spool, spooled.rate, gainDb, ceilingDbtp,
        [&](const float* frames, std::size_t count) {
            // Each sample is doubled: 0.3, -0.1 becomes 0.3, 0.3, -0.1, -0.1.
            if (mono) {
                // The recording takes stereo and mixes it down to exactly this.
                for (std::size_t i = 0; i < count; ++i)
                    stereo[2 * i] = stereo[2 * i + 1] = frames[i];
                frames = stereo.data();
            }
            recording->write(frames, count);
        },
        nullptr, spooled.partsPeaks);
    return TargetEncoding{std::move(recording), std::nullopt, {}};
}

}

// These members are defined here because the header only declares codec::Recording, and deleting
// one through its unique_ptr needs the full type.
TargetEncoding::TargetEncoding() = default;
TargetEncoding::TargetEncoding(std::unique_ptr<codec::Recording> recording, std::optional<codec::SplitMp3> split,
                               codec::TagContents tags)
    : recording(std::move(recording))
    , split(std::move(split))
    , tags(std::move(tags))
{ }
TargetEncoding::TargetEncoding(TargetEncoding&&) noexcept = default;
TargetEncoding& TargetEncoding::operator=(TargetEncoding&&) noexcept = default;
TargetEncoding::~TargetEncoding() = default;

bool TargetEncoding::failed() const
{
    // False for a split encoding: `encodeInTwo` throws when it fails, while a recording keeps its
    // failure to be asked for.
    return recording && recording->failed();
}

std::string TargetEncoding::failureMessage() const
{
    return recording ? recording->failureMessage() : std::string();
}

void TargetEncoding::writeTo(int fd, const std::filesystem::path& target)
{
    if (split)
        split->writeTo(fd, target, tags);
    else
        recording->writeTo(fd, target);
}

void TargetEncoding::save(const std::filesystem::path& target)
{
    if (split)
        split->save(target, tags);
    else
        recording->save(target);
}

TargetEncoding encodeTarget(const SpooledTarget& spooled, double gainDb, double ceilingDbtp,
                            const std::filesystem::path& target)
{
    // When this gives nothing, the limiter may already have run once; `encodeWhole` starts over
    // from the spool, which is only read.
    if (spooled.format.encoding == codec::WaveFormat::Encoding::Mp3)
        if (auto halves = encodeInTwo(spooled, gainDb, ceilingDbtp, target))
            return std::move(*halves);
    return encodeWhole(spooled, gainDb, ceilingDbtp);
}

}
