#pragma once

// The decisions that bring a target to its level, apart from the passes
// over the sound that inform them, so they can be followed figure by
// figure: for a normalised target, the gain found on the limiter's output
// before each encoding; after each encoding, from what it decoded to,
// whether it is the target or how the next one corrects gain and ceiling.
// A target at the card's level keeps its gain and only has its peaks
// corrected.

#include "codec/WaveFormat.h"
#include "render/normalise/EncodedLoudness.h"

#include <functional>
#include <optional>

namespace velmora::render {

// What the recording measured as it was spooled.
struct SpoolFigures {
    double integratedLufs;  // minus infinity when too quiet to measure
    double truePeakDbtp;
};

// Integrated loudness of the spool through `gainDb` and a true-peak
// limiter at `ceilingDbtp` (one pass over it).
using LimitedLoudness = std::function<double(double gainDb, double ceilingDbtp)>;

// A gain, the loudness of the limiter's output there, and the LU per dB of
// gain last seen there.
struct Level {
    double gainDb;
    double lufs;
    double slope;
    // More gain no longer brought loudness there (under kMinSlope LU per
    // dB): the loudness wanted is out of reach under the ceiling.
    bool outOfReach = false;
};

// The limiter's output loudness at `gainDb`: the spool's plus the gain
// where its peaks stay clear of the ceiling, else `limitedLoudness`'s.
double limitedLufs(const SpoolFigures& spool, double gainDb, double ceilingDbtp,
                   const LimitedLoudness& limitedLoudness);

// The gain that brings the limiter's output to `wantedLufs`, starting from
// `gainDb`, and what it measures there. Where the limiter acts hard, a dB
// more gain brings less than a dB more loudness: each next try follows the
// slope of the last two, the first the `slope` seen before. Where more
// gain brings next to no loudness the search stops, at the gain before:
// beyond it the limiter would only crush the sound (and its silences)
// further, by as many dB as the search went on.
Level searchLevel(const SpoolFigures& spool, double wantedLufs, double ceilingDbtp, double gainDb, double slope,
                  const LimitedLoudness& limitedLoudness);

// The encodings of one target, from the first to the one kept.
class GainSearch {
public:
    // The ceiling of the decoded target's true peak.
    static constexpr double kCeilingDbtp = -1.0;
    // Encodings made at most.
    static constexpr int kMaxEncodings = 8;

    // `targetLufs`: the integrated loudness wanted; none: the spool's level
    // as it is, under the ceiling.
    GainSearch(const SpoolFigures& spool, std::optional<double> targetLufs, codec::WaveFormat::Encoding encoding,
               LimitedLoudness limitedLoudness);

    // Whether the target is brought to a loudness.
    bool normalising() const { return targetLufs_.has_value(); }
    // Whether the spool was loud enough to measure: if not, a normalised
    // target is encoded once as it is.
    bool audible() const { return audible_; }

    struct Aim {
        double gainDb;
        double ceilingDbtp;
    };
    // The gain and limiter ceiling of the next encoding.
    Aim next();
    // What the last encoding decoded to; true when it is to be kept.
    bool accept(const LoudnessFigures& decoded);

    // The gain and ceiling of the last encoding.
    double gainDb() const { return gainDb_; }
    double ceilingDbtp() const { return ceilingDbtp_; }

private:
    bool acceptPeak(const LoudnessFigures& decoded);

    SpoolFigures spool_;
    std::optional<double> targetLufs_;
    bool lossy_;
    LimitedLoudness limitedLoudness_;
    bool audible_;
    double encoderLossLu_;
    double gainDb_;
    double ceilingDbtp_;
    double slope_ = 1.0;
    Level level_{};
    int encodings_ = 0;
};

}
