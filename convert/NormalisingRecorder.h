#pragma once

// Records a target in two passes that synthesise once. While the songs
// play, the card's input is resampled to the format's rate and kept as
// floats in an anonymous spool file (in the temporary folder) while its
// loudness and true peak are measured. At the end the gain that brings the
// spool, through a true-peak limiter, to the wanted integrated loudness is
// found on the limiter's output (passes over the spool where the limiter
// acts); the spool is encoded with it, then decoded and measured as a player
// hears it; an encoding that misses is done again from the spool with the
// encoder's loss and the ceiling corrected.

#include "render/TargetRecorder.h"
#include "platform/codec/WaveFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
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

namespace velmora::convert {

class NormalisingRecorder final : public render::TargetRecorder {
public:
    // The ceiling of the decoded target's true peak.
    static constexpr double kCeilingDbtp = -1.0;

    // Throws std::runtime_error when no spool can be made. With `stems`, the
    // channel stems are written beside the target too, with the target's
    // gain (not its limiter).
    NormalisingRecorder(engine::SoundCard& card, const codec::WaveFormat& format, double targetLufs,
                        std::unique_ptr<render::StemRecorder> stems = nullptr);
    ~NormalisingRecorder() override;

    void record() override;
    void pause() override;
    void resume() override;
    void startSong(const std::string& title, const std::string& copyright) override;
    render::TargetReport finish(const std::filesystem::path& target) override;

private:
    class Spool;
    struct Level {
        double gainDb;
        double lufs;  // of the limiter's output at that gain
        double slope; // LU per dB of gain there, as last seen
    };
    void limit(double gainDb, double ceilingDbtp, const std::function<void(const float*, std::size_t)>& emit) const;
    std::unique_ptr<codec::Recording> encode(double gainDb, double ceilingDbtp) const;
    double limitedLufs(double gainDb, double ceilingDbtp) const;
    Level levelFor(double wantedLufs, double ceilingDbtp, double gainDb, double slope) const;

    engine::SoundCard& card;
    codec::WaveFormat format;
    double targetLufs;
    std::unique_ptr<render::StemRecorder> stems;  // before the spool that feeds it
    std::unique_ptr<Spool> spool;
    double spoolLufs = 0;
    struct SongStart {
        std::int64_t frame;  // at the format's rate, from the start
        std::string title;
        std::string copyright;
    };
    std::vector<SongStart> songs;
};

}
