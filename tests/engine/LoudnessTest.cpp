// How loud the card's mix is at the start-up MIDI level, before any
// limiter, through FluidR3 (the program's preferred SoundFont), measured
// by libebur128: ensemble arrangements with drums land at a comfortable
// loudness with their peaks under the -1 dBTP ceiling, so the limiter
// seldom acts at the start-up level; sparse files come out quieter.

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/SoundCard.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/TestPaths.h"

namespace velmora::engine::test {
namespace {

// The level the window sets when it is shown (50 of 255 on both channels).
constexpr std::uint32_t kStartUpLevel = 50u * 256u * 0x00010001u;

// Feeds everything the recorder would get into a loudness meter.
class LoudnessSink final : public FrameSink {
public:
    LoudnessSink() : state_(ebur128_init(2, kSampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)) { }
    ~LoudnessSink() override { ebur128_destroy(&state_); }
    void writeFrames(const float* frames, std::size_t count) override
    {
        ebur128_add_frames_float(state_, frames, count);
    }
    double integratedLufs() const
    {
        double lufs = 0;
        ebur128_loudness_global(state_, &lufs);
        return lufs;
    }
    double truePeakDb() const
    {
        double left = 0, right = 0;
        ebur128_true_peak(state_, 0, &left);
        ebur128_true_peak(state_, 1, &right);
        return 20 * std::log10(std::max(left, right));
    }

private:
    ebur128_state* state_;
};

struct Measured {
    double lufs;
    double truePeakDb;
};

// Plays the song to its end notification (or for 150 s) at `level` and
// measures what the mix delivered.
Measured measure(SoundCard& card, ManualClock& clock, const std::filesystem::path& file, std::uint32_t level)
{
    LoudnessSink sink;
    std::atomic<bool> ended{false};
    card.setMidiLevel(level);
    card.sequencer().setEndHandler([&] { ended = true; });
    card.sequencer().load(std::make_shared<const midi::Song>(midi::readMidiFile(file)));
    card.mixInput().attach(&sink);
    card.sequencer().play();
    // The first minutes tell a file's loudness well enough, and keep the
    // test quick: the long orchestral and piano pieces are the same music on.
    const std::int64_t maxBlocks = 150 * kSampleRate / kBlockFrames;
    for (std::int64_t blocks = 0; !ended && blocks < maxBlocks; blocks += 200)
        clock.advanceBlocks(200);
    card.mixInput().attach(nullptr);
    card.sequencer().setEndHandler(nullptr);
    return {sink.integratedLufs(), sink.truePeakDb()};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct ClassFigures {
    double medianLufs;
    double medianPeakDbtp;
    double highestPeakDbtp;
};

ClassFigures measureClass(SoundCard& card, ManualClock& clock, const std::string& folder)
{
    std::vector<double> loudness, peaks;
    for (const auto& entry : std::filesystem::directory_iterator(velmora::test::midiDir() / folder)) {
        if (entry.path().extension() != ".mid")
            continue;
        const Measured m = measure(card, clock, entry.path(), kStartUpLevel);
        std::printf("%-60s %6.1f LUFS  %6.1f dBTP\n", entry.path().filename().c_str(), m.lufs, m.truePeakDb);
        if (std::isfinite(m.lufs))
            loudness.push_back(m.lufs);
        peaks.push_back(m.truePeakDb);
    }
    EXPECT_GE(loudness.size(), 8u) << folder;
    return {median(loudness), median(peaks), *std::max_element(peaks.begin(), peaks.end())};
}

// The start-up level is set where the median of ensemble and dense band
// arrangements together is -18 LUFS; the ensemble files alone sit about 4 LU
// under that (-21.8 LUFS measured), the dense ones as far over it. Sparse
// files (a piano, a scale, test files) come out some 13 LU under -18.
TEST(Loudness, EnsembleMusicAtTheStartUpLevelIsComfortableAndSeldomLimited)
{
    const std::filesystem::path soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(soundFont))
        GTEST_SKIP() << soundFont << " is not installed (Debian package fluid-soundfont-gm)";
    auto owned = std::make_unique<ManualClock>();
    ManualClock& clock = *owned;
    SoundCardOptions options;
    options.soundFont = soundFont;
    options.limitOutput = false;  // as a converter's card: the mix as the synthesizer makes it
    SoundCard card(std::move(owned), options);
    card.requireSoundFont();

    const ClassFigures ensemble = measureClass(card, clock, "ensemble");
    std::printf("ensemble: median %.1f LUFS, peaks median %.1f dBTP, highest %.1f dBTP\n", ensemble.medianLufs,
                ensemble.medianPeakDbtp, ensemble.highestPeakDbtp);
    EXPECT_NEAR(ensemble.medianLufs, -22.0, 2.0);
    // Seldom limited: most peaks well under the ceiling, none far over it.
    EXPECT_LE(ensemble.medianPeakDbtp, -3.0);
    EXPECT_LE(ensemble.highestPeakDbtp, 0.0);

    const ClassFigures sparse = measureClass(card, clock, "real");
    std::printf("sparse: median %.1f LUFS\n", sparse.medianLufs);
    EXPECT_LE(sparse.medianLufs, ensemble.medianLufs - 6.0);
    EXPECT_GE(sparse.medianLufs, -36.0);
}

}
}
