// A conversion's synthesizer renders ahead up to the next event in one go.
// It must make the same samples as rendering block by block on one thread,
// on one thread and on several; and several threads must play the same
// every time, from the first note after the synthesizer is made.

#include <gtest/gtest.h>

#include "engine/Synth.h"
#include "tests/engine/EngineTestKit.h"

#include <utility>

namespace velmora::engine::test {
namespace {

// Events at frames that fall anywhere in FluidSynth's blocks of 64, some
// far apart (a rest of several blocks), some close together; played in
// blocks of 256 frames as the card plays them, each block split at its
// events, with `ahead` the frames to the next event.
std::vector<float> play(int threads, bool ahead)
{
    Synth synth(Synth::kDefaultGain, 24000, Synth::Output::Mix, {}, 0xFFFF, threads);
    synth.loadSoundFont(kTestSoundFont);
    const midi::Song song;
    const std::vector<std::pair<std::int64_t, midi::Event>> events = {
        {0, channelEvent(0, 0xC1, 33)},       {5, channelEvent(0, 0x90, 60, 100)},
        {70, channelEvent(0, 0x91, 40, 90)},  {300, channelEvent(0, 0x99, 38, 120)},
        {301, channelEvent(0, 0x90, 64, 80)}, {9000, channelEvent(0, 0x80, 60)},
        {9100, channelEvent(0, 0xE1, 0, 80)}, {15000, channelEvent(0, 0x99, 42, 100)},
        {20011, channelEvent(0, 0x81, 40)},
    };
    constexpr std::int64_t kLength = 40000;
    std::vector<float> out(2 * kLength);
    std::size_t next = 0;
    for (std::int64_t block = 0; block < kLength; block += 256) {
        const std::int64_t end = std::min(kLength, block + 256);
        std::int64_t at = block;
        while (next < events.size() && events[next].first < end) {
            const int frames = static_cast<int>(events[next].first - at);
            synth.render(out.data() + 2 * at, frames, frames);
            at = events[next].first;
            synth.send(events[next].second, song);
            ++next;
        }
        const std::int64_t unchanged = (next < events.size() ? events[next].first : kLength) - at;
        synth.render(out.data() + 2 * at, static_cast<int>(end - at), ahead ? static_cast<int>(unchanged) : 0);
    }
    return out;
}

TEST(RenderAhead, MakesTheSameSamplesAsBlockByBlock)
{
    const auto blockByBlock = play(1, false);
    ASSERT_GT(*std::max_element(blockByBlock.begin(), blockByBlock.end()), 0.01f);
    for (const int threads : {1, 2, 3}) {
        EXPECT_EQ(play(threads, true), blockByBlock) << threads << " threads";
        EXPECT_EQ(play(threads, false), blockByBlock) << threads << " threads, block by block";
    }
}

}
}
