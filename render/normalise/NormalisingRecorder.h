#pragma once

// Records a target in two passes that synthesise once. While the songs
// play, the card's input is spooled at the format's rate and measured
// (RecordingSpool). At the end the spool is encoded through the gain and
// limiter that bring it to the wanted loudness (encodeChecked, whose
// decisions GainSearch makes), and the stems, if any, get the same gain.

#include "codec/SongTags.h"
#include "codec/WaveFormat.h"
#include "render/IdleCores.h"
#include "render/TargetRecorder.h"
#include "render/normalise/GainSearch.h"

#include <memory>
#include <vector>

namespace velmora::engine {
class SoundCard;
}

namespace velmora::render {

class RecordingSpool;
class StemRecorder;

class NormalisingRecorder final : public render::TargetRecorder {
public:
    // The ceiling of the decoded target's true peak.
    static constexpr double kCeilingDbtp = GainSearch::kCeilingDbtp;

    // Throws std::runtime_error when no spool can be made. With `stems`, the
    // channel stems are written beside the target too, with the target's
    // gain (not its limiter). With `cores`, an encoding may take an idle one.
    NormalisingRecorder(engine::SoundCard& card, const codec::WaveFormat& format, double targetLufs,
                        std::unique_ptr<render::StemRecorder> stems = nullptr, const IdleCores* cores = nullptr);
    ~NormalisingRecorder() override;

    void record() override;
    void pause() override;
    void resume() override;
    void startSong(const std::string& title, const std::string& copyright) override;
    render::TargetReport finish(const std::filesystem::path& target) override;

private:
    engine::SoundCard& card;
    codec::WaveFormat format;
    double targetLufs;
    std::unique_ptr<render::StemRecorder> stems;  // before the spool that feeds it
    const IdleCores* cores;
    std::unique_ptr<RecordingSpool> spool;
    std::vector<codec::SongStart> songs;  // frames at the format's rate
};

}
