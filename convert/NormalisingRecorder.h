#pragma once

// Records a target in two passes that synthesise once. While the songs
// play, the card's input is resampled to the format's rate and kept as
// floats in an anonymous spool file (in the temporary folder) while its
// loudness is measured. At the end the spool is encoded with the gain that
// brings it to the wanted integrated loudness, through a true-peak limiter,
// then decoded and measured as a player hears it; an encoding that misses
// is done again from the spool with the gain and ceiling corrected.

#include "convert/TargetRecorder.h"
#include "platform/codec/WaveFormat.h"

#include <memory>

namespace velmora::codec {
class Recording;
}
namespace velmora::engine {
class SoundCard;
}

namespace velmora::convert {

class NormalisingRecorder final : public TargetRecorder {
public:
    // The ceiling of the decoded target's true peak.
    static constexpr double kCeilingDbtp = -1.0;

    // Throws std::runtime_error when no spool can be made.
    NormalisingRecorder(engine::SoundCard& card, const codec::WaveFormat& format, double targetLufs);
    ~NormalisingRecorder() override;

    void record() override;
    void pause() override;
    void resume() override;
    TargetReport finish(const std::filesystem::path& target) override;

private:
    class Spool;
    std::unique_ptr<codec::Recording> encode(double gainDb, double ceilingDbtp) const;

    engine::SoundCard& card;
    codec::WaveFormat format;
    double targetLufs;
    std::unique_ptr<Spool> spool;
};

}
