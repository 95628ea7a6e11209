// The normalisation's decisions on figures alone: no spool, no encoder.
// The limiter's output is modelled as a loudness that follows the gain one
// for one until the peaks reach the ceiling, and `squash` LU per dB after.
// A lossy target's limiter starts 0.5 dB under the -1 dBTP ceiling (its
// encoder lifts peaks), one the limiter shapes hard 1.2 dB under it.

#include "render/normalise/GainSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::render {
namespace {

using Encoding = codec::WaveFormat::Encoding;

struct LimiterModel {
    SpoolFigures spool;
    double squash = 0.3;
    int passes = 0;  // how often the search ran the limiter over the spool

    LimitedLoudness loudness()
    {
        return [this](double gainDb, double ceilingDbtp) {
            ++passes;
            const double over = spool.truePeakDbtp + gainDb - ceilingDbtp;
            return spool.integratedLufs + gainDb - (over > 0 ? (1 - squash) * over : 0.0);
        };
    }
};

TEST(GainSearch, APeakClearOfTheCeilingTakesThePlainGainWithoutAPass)
{
    const struct {
        Encoding encoding;
        double expectedGainDb;  // to -16 LUFS from -30, MP3 aiming at its encoder's loss above
        double ceilingDbtp;
    } cases[] = {{Encoding::Flac, 14.0, -1.0}, {Encoding::Pcm, 14.0, -1.0}, {Encoding::Mp3, 14.45, -1.5}};
    for (const auto& c : cases) {
        LimiterModel model{{-30.0, -20.0}};
        GainSearch search(model.spool, -16.0, c.encoding, model.loudness());
        ASSERT_TRUE(search.audible());
        const auto aim = search.next();
        EXPECT_NEAR(aim.gainDb, c.expectedGainDb, 1e-9);
        EXPECT_DOUBLE_EQ(aim.ceilingDbtp, c.ceilingDbtp);
        EXPECT_EQ(model.passes, 0) << "the limiter was run where it leaves the sound alone";
        EXPECT_TRUE(search.accept({-16.1, -5.5}));
        EXPECT_NEAR(search.gainDb(), c.expectedGainDb, 1e-9);
    }
}

// Where the limiter squashes, a dB of gain brings less than a dB of
// loudness: the search follows the slope it sees and lands within 0.1 LU.
TEST(GainSearch, FollowsTheLimitersSlopeToTheWantedLoudness)
{
    for (double squash : {0.9, 0.5, 0.3, 0.15}) {
        SCOPED_TRACE(squash);
        LimiterModel model{{-28.0, -4.0}, squash};
        const Level level = searchLevel(model.spool, -16.0, -1.0, 12.0, 1.0, model.loudness());
        EXPECT_NEAR(level.lufs, -16.0, 0.1);
        EXPECT_NEAR(level.lufs, model.loudness()(level.gainDb, -1.0), 1e-9) << "the figure is not the gain's";
        EXPECT_GT(level.gainDb, 12.0);
        EXPECT_LE(model.passes, 6 + 1);
    }
}

// A loudness the limiter cannot reach: past its knee it gives a fiftieth
// of an LU per dB. The search stops where more gain stops paying, a few
// steps past the knee, and keeps the encoding that decodes there, instead
// of climbing by 12 dB a pass to hundreds of dB.
TEST(GainSearch, ALoudnessOutOfReachStopsWhereMoreGainBringsNoMore)
{
    LimiterModel model{{-30.0, -10.0}, 0.02};  // the knee at +9 dB (-21 LUFS)
    GainSearch search(model.spool, -6.0, Encoding::Flac, model.loudness());
    const auto aim = search.next();
    EXPECT_LT(aim.gainDb, 9.0 + 24.0) << "the gain ran away";
    const double decoded = model.spool.integratedLufs + 9.0 + 0.02 * (aim.gainDb - 9.0);
    EXPECT_TRUE(search.accept({decoded, -1.2})) << "another encoding would be no louder";
    EXPECT_DOUBLE_EQ(search.gainDb(), aim.gainDb);
}

// A decoded encoding that misses is done again: the loss it showed raises
// the gain, a peak over the ceiling lowers the limiter's ceiling by the
// overshoot and a margin. One that hits is kept.
TEST(GainSearch, CorrectsTheNextEncodingByWhatTheLastDecodedTo)
{
    LimiterModel model{{-30.0, -20.0}};
    GainSearch search(model.spool, -16.0, Encoding::Mp3, model.loudness());
    const auto first = search.next();
    // The encoder took 0.8 LU, not the 0.45 expected.
    EXPECT_FALSE(search.accept({-16.35, -5.0}));
    const auto second = search.next();
    EXPECT_NEAR(second.gainDb - first.gainDb, 0.35, 1e-9);
    EXPECT_DOUBLE_EQ(second.ceilingDbtp, first.ceilingDbtp);
    // Right loudness, but the decoded peak 0.4 dB over.
    EXPECT_FALSE(search.accept({-16.0, -0.6}));
    const auto third = search.next();
    EXPECT_NEAR(third.ceilingDbtp, first.ceilingDbtp - 0.4 - 0.3, 1e-9);
    EXPECT_TRUE(search.accept({-16.05, -1.2}));
}

// A lossy target whose peaks the limiter pushes far down starts under a
// lower ceiling, where its encoder's overshoot stays under -1 dBTP; a
// lossless one needs no such margin.
TEST(GainSearch, HardLimitedLossyTargetsStartUnderALowerCeiling)
{
    const struct {
        Encoding encoding;
        double peakDbtp;
        double ceilingDbtp;
    } cases[] = {
        {Encoding::Mp3, 0.0, -2.2},
        {Encoding::Vorbis, 0.0, -2.2},
        {Encoding::Flac, 0.0, -1.0},
        {Encoding::Mp3, -16.0, -1.5},
    };
    for (const auto& c : cases) {
        LimiterModel model{{-30.0, c.peakDbtp}, 0.5};
        GainSearch search(model.spool, -16.0, c.encoding, model.loudness());
        const auto aim = search.next();
        EXPECT_NEAR(aim.ceilingDbtp, c.ceilingDbtp, 1e-9)
            << static_cast<int>(c.encoding) << " at " << c.peakDbtp << " dBTP";
    }
}

TEST(GainSearch, ASilentSpoolIsEncodedOnceAsItIs)
{
    LimiterModel model{{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}};
    GainSearch search(model.spool, -16.0, Encoding::Mp3, model.loudness());
    EXPECT_FALSE(search.audible());
    EXPECT_EQ(search.next().gainDb, 0.0);
    EXPECT_TRUE(search.accept({-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}));
    EXPECT_EQ(model.passes, 0);
}

// A target at the card's level keeps its gain whatever it measures: only a
// decoded peak over the ceiling is done again, under a lower ceiling, and
// the limiter is never run to search.
TEST(GainSearch, ATargetAtTheLevelKeepsItsGainAndOnlyHasItsPeakCorrected)
{
    LimiterModel model{{-12.0, 3.0}};
    GainSearch search(model.spool, std::nullopt, Encoding::Mp3, model.loudness());
    EXPECT_FALSE(search.normalising());
    const auto first = search.next();
    EXPECT_EQ(first.gainDb, 0.0);
    EXPECT_NEAR(first.ceilingDbtp, -1.5, 1e-9);
    EXPECT_TRUE(search.accept({-13.0, -1.1})) << "its loudness is the level's, not a miss";
    EXPECT_FALSE(search.accept({-13.0, -0.5}));
    const auto second = search.next();
    EXPECT_EQ(second.gainDb, 0.0);
    EXPECT_NEAR(second.ceilingDbtp, first.ceilingDbtp - 0.5 - 0.3, 1e-9);
    EXPECT_EQ(model.passes, 0);

    // Pushed far over the ceiling, a lossy one starts under a lower ceiling.
    LimiterModel hard{{-8.0, 9.0}};
    GainSearch loud(hard.spool, std::nullopt, Encoding::Opus, hard.loudness());
    EXPECT_NEAR(loud.next().ceilingDbtp, -2.2, 1e-9);
}

}
}
