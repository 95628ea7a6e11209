// How loud the card's mix is at the start-up MIDI level: the real files of
// tests/midi, played through FluidR3 (the program's preferred
// SoundFont), land at a comfortable loudness, measured by libebur128.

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
    LoudnessSink() : state_(ebur128_init(2, kSampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)) {}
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

TEST(Loudness, RealFilesAtTheStartUpLevelAreComfortable)
{
    const std::filesystem::path soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(soundFont))
        GTEST_SKIP() << soundFont << " is not installed (Debian package fluid-soundfont-gm)";
    auto owned = std::make_unique<ManualClock>();
    ManualClock& clock = *owned;
    SoundCardOptions options;
    options.soundFont = soundFont;
    SoundCard card(std::move(owned), options);
    card.requireSoundFont();

    std::vector<double> loudness;
    for (const auto& entry : std::filesystem::directory_iterator(velmora::test::midiDir() / "real")) {
        const Measured m = measure(card, clock, entry.path(), kStartUpLevel);
        std::printf("%-60s %6.1f LUFS  %6.1f dBTP\n", entry.path().filename().c_str(), m.lufs, m.truePeakDb);
        loudness.push_back(m.lufs);
        EXPECT_LE(m.truePeakDb, -1.0) << entry.path();
    }
    ASSERT_GE(loudness.size(), 10u);
    const double middle = median(loudness);
    std::printf("median %.1f LUFS integrated at level 50\n", middle);
    EXPECT_NEAR(middle, -18.0, 2.0);
}

}
}
