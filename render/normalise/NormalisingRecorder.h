#pragma once

// Records a target in two passes that synthesise once. While the songs
// play, the card's input is resampled to the format's rate and kept as
// floats in an anonymous spool file (in the temporary folder) while its
// loudness and true peak are measured. At the end the gain that brings the
// spool, through a true-peak limiter, to the wanted integrated loudness is
// found on the limiter's output (passes over the spool where the limiter
// acts); the spool is encoded with it, then decoded and measured as a player
// hears it; an encoding that misses is done again from the spool with the
// encoder's loss and the ceiling corrected. An MP3 target that finds a core
// idle when it is encoded is encoded in two halves at once (SplitMp3).

#include "render/IdleCores.h"
#include "codec/SongTags.h"
#include "codec/WaveFormat.h"
#include "render/TargetRecorder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::codec {
class Recording;
}
namespace velmora::engine {
class SoundCard;
}
namespace velmora::render {
class StemRecorder;
}

namespace velmora::render {

class NormalisingRecorder final : public render::TargetRecorder {
public:
    // The ceiling of the decoded target's true peak.
    static constexpr double kCeilingDbtp = -1.0;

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
    class Spool;
    struct Encoding;
    struct Level {
        double gainDb;
        double lufs;  // of the limiter's output at that gain
        double slope; // LU per dB of gain there, as last seen
    };
    void limit(double gainDb, double ceilingDbtp, const std::function<void(const float*, std::size_t)>& emit) const;
    Encoding encode(double gainDb, double ceilingDbtp, const std::filesystem::path& target) const;
    std::optional<Encoding> encodeInTwo(double gainDb, double ceilingDbtp, const std::filesystem::path& target) const;
    double limitedLufs(double gainDb, double ceilingDbtp) const;
    Level levelFor(double wantedLufs, double ceilingDbtp, double gainDb, double slope) const;

    engine::SoundCard& card;
    codec::WaveFormat format;
    double targetLufs;
    std::unique_ptr<render::StemRecorder> stems;  // before the spool that feeds it
    const IdleCores* cores;
    std::unique_ptr<Spool> spool;
    double spoolLufs = 0;
    std::vector<codec::SongStart> songs;  // frames at the format's rate
};

}
