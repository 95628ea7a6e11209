#pragma once

// Records a converter's target with all its headroom and brings it to its
// level once the whole of it is known, in two passes that synthesise once.
// While the songs play, the card's unlimited mix is spooled in floating
// point at the format's rate and measured (RecordingSpool). At the end the
// spool gets its gain (the one that reaches the wanted loudness, or none
// for a target at the card's level) and then one true-peak limiter, and is
// encoded (encodeChecked, whose decisions GainSearch makes). The stems, if
// any, get the same gain and the limiter's gain of every frame, so that they
// add up to the target; the limiter looks at their peaks beside the mix's,
// so that none of them goes over the ceiling where the mix does not.

#include "codec/SongTags.h"
#include "codec/WaveFormat.h"
#include "render/TargetRecorder.h"
#include "render/normalise/GainSearch.h"

#include <memory>
#include <optional>
#include <vector>

namespace velmora::engine {
class SoundCard;
}

namespace velmora::render {

class RecordingSpool;
class StemRecorder;

class LevelledRecorder final : public render::TargetRecorder {
public:
    // The ceiling of the decoded target's true peak.
    static constexpr double kCeilingDbtp = GainSearch::kCeilingDbtp;

    // `card` must not limit its mix (SoundCardOptions::limitOutput off).
    // `targetLufs`: the integrated loudness wanted; none: the card's level.
    // Throws std::runtime_error when no spool can be made. With `stems`, the
    // channel stems are written beside the target too.
    LevelledRecorder(engine::SoundCard& card, const codec::WaveFormat& format, std::optional<double> targetLufs,
                     std::unique_ptr<render::StemRecorder> stems = nullptr);
    ~LevelledRecorder() override;

    void record() override;
    void pause() override;
    void resume() override;
    void startSong(const std::string& title, const std::string& copyright) override;
    render::TargetReport finish(const std::filesystem::path& target) override;

private:
    engine::SoundCard& card;
    codec::WaveFormat format;
    std::optional<double> targetLufs;
    std::unique_ptr<render::StemRecorder> stems;  // before the spool that feeds it
    std::unique_ptr<RecordingSpool> spool;
    std::vector<codec::SongStart> songs;  // frames at the format's rate
};

}
