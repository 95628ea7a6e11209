#include "render/normalise/GainSearch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora::render {

namespace {

// An encoding whose decoded loudness misses by more than this, or whose
// true peak is over the ceiling, is done again with gain and ceiling
// corrected.
constexpr double kToleranceLu = 0.3;
// The encoder's low-pass takes away highs that loudness weighting counts:
// decoded MP3s of our formats measure 0.4-0.5 LU below what went in, so the
// first encoding aims this much higher and most targets need only one.
// Opus and Vorbis keep the highs of our formats' rates; FLAC and WAV lose
// nothing.
double expectedEncoderLossLu(codec::WaveFormat::Encoding encoding)
{
    return encoding == codec::WaveFormat::Encoding::Mp3 ? 0.45 : 0.0;
}

bool isLossy(codec::WaveFormat::Encoding encoding)
{
    return encoding != codec::WaveFormat::Encoding::Flac && encoding != codec::WaveFormat::Encoding::Pcm;
}

// An encoding whose peak went over is done again with the ceiling lowered
// by the overshoot and this much more: the encoder's peaks move by a few
// tenths of a dB from one ceiling to the next, not always down.
constexpr double kPeakMarginDb = 0.3;
// A lossy target the limiter shapes hard (peaks pushed this far over the ceiling)
// mostly comes out of the encoder 0.6-1.8 dB over where it went in (six of
// the nine such targets measured, in all four formats), so its first
// encoding is limited this much further under the ceiling: most then need
// one encoding instead of two.
constexpr double kHardLimitingDb = 5.0;
constexpr double kHardLimitingMarginDb = 1.2;
// Any lossy target's first encoding is limited this far under the ceiling:
// from a mix with all its headroom, the MP3 encoder lifted the limiter's
// peaks by up to 0.45 dB on five of eight ensemble files, each of which then
// needed a second encoding.
constexpr double kLossyMarginDb = 0.5;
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

}

double limitedLufs(const SpoolFigures& spool, double gainDb, double ceilingDbtp, const LimitedLoudness& limitedLoudness)
{
    if (spool.truePeakDbtp + gainDb < ceilingDbtp - kUntouchedHeadroomDb)
        return spool.integratedLufs + gainDb;
    return limitedLoudness(gainDb, ceilingDbtp);
}

Level searchLevel(const SpoolFigures& spool, double wantedLufs, double ceilingDbtp, double gainDb, double slope,
                  const LimitedLoudness& limitedLoudness)
{
    Level level{gainDb, limitedLufs(spool, gainDb, ceilingDbtp, limitedLoudness), slope};
    for (int pass = 1; pass < kMaxSearchPasses && std::fabs(level.lufs - wantedLufs) > kSearchToleranceLu; ++pass) {
        const double step = std::clamp((wantedLufs - level.lufs) / level.slope, -kMaxStepDb, kMaxStepDb);
        Level next{level.gainDb + step, limitedLufs(spool, level.gainDb + step, ceilingDbtp, limitedLoudness),
                   level.slope};
        if (!std::isfinite(next.lufs))
            break;
        const double seen = (next.lufs - level.lufs) / step;
        if (step > 0 && seen < kMinSlope) {
            level.outOfReach = true;
            break;
        }
        next.slope = std::clamp(seen, kMinSlope, 1.0);
        level = next;
    }
    return level;
}

GainSearch::GainSearch(const SpoolFigures& spool, std::optional<double> targetLufs,
                       codec::WaveFormat::Encoding encoding, LimitedLoudness limitedLoudness)
    : spool_(spool)
    , targetLufs_(targetLufs)
    , lossy_(isLossy(encoding))
    , limitedLoudness_(std::move(limitedLoudness))
    , audible_(std::isfinite(spool.integratedLufs))
    , encoderLossLu_(expectedEncoderLossLu(encoding))
    , gainDb_(targetLufs && audible_ ? *targetLufs + encoderLossLu_ - spool.integratedLufs : 0.0)
    , ceilingDbtp_(kCeilingDbtp - (lossy_ ? kLossyMarginDb : 0.0))
{ }

GainSearch::Aim GainSearch::next()
{
    level_ = Level{gainDb_, spool_.integratedLufs + gainDb_, slope_};
    const bool searching = targetLufs_ && audible_;
    if (searching)
        level_ = searchLevel(spool_, *targetLufs_ + encoderLossLu_, ceilingDbtp_, gainDb_, slope_, limitedLoudness_);
    const bool hardLimited = spool_.truePeakDbtp + level_.gainDb - kCeilingDbtp > kHardLimitingDb;
    if (encodings_ == 0 && (audible_ || !targetLufs_) && lossy_ && hardLimited) {
        ceilingDbtp_ = kCeilingDbtp - kHardLimitingMarginDb;
        if (searching)
            level_ = searchLevel(spool_, *targetLufs_ + encoderLossLu_, ceilingDbtp_, level_.gainDb, level_.slope,
                                 limitedLoudness_);
    }
    gainDb_ = level_.gainDb;
    slope_ = level_.slope;
    ++encodings_;
    return {gainDb_, ceilingDbtp_};
}

// The encoder shifts both figures a little (its low-pass takes some
// loudness, its coding error adds to peaks), so each encoding is decoded
// and measured as a player would; one that misses is done again with the
// loss it showed and the ceiling lowered by the peak's overshoot.
bool GainSearch::accept(const LoudnessFigures& decoded)
{
    if (!targetLufs_)
        return acceptPeak(decoded);
    if (!audible_ || !std::isfinite(decoded.integratedLufs) || !std::isfinite(level_.lufs))
        return true;
    const bool loudnessRight = std::fabs(decoded.integratedLufs - *targetLufs_) <= kToleranceLu;
    const bool peakRight = decoded.truePeakDbtp <= kCeilingDbtp;
    if (loudnessRight && peakRight)
        return true;
    // As loud as the ceiling allows: another encoding would be no louder.
    if (level_.outOfReach && peakRight && decoded.integratedLufs < *targetLufs_)
        return true;
    encoderLossLu_ = level_.lufs - decoded.integratedLufs;
    if (!peakRight)
        ceilingDbtp_ -= decoded.truePeakDbtp - kCeilingDbtp + kPeakMarginDb;
    return false;
}

// At the card's level only the peak is the encoder's to correct.
bool GainSearch::acceptPeak(const LoudnessFigures& decoded)
{
    if (!std::isfinite(decoded.truePeakDbtp) || decoded.truePeakDbtp <= kCeilingDbtp)
        return true;
    ceilingDbtp_ -= decoded.truePeakDbtp - kCeilingDbtp + kPeakMarginDb;
    return false;
}

}
