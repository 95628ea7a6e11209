// The card hands our engine each event with its frame within the block, so
// a note sounds as the engine renders it struck at that frame, not at the
// start of the block or of FluidSynth's 64-frame grid.
#include "engine/VelmoraSynth.h"
#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora::engine::test {
namespace {

constexpr int kFrames = 8 * kBlockFrames;

// A card on a manual clock playing with our engine, its mix unlimited.
struct VelmoraCard {
    VelmoraCard()
    {
        auto owned = std::make_unique<ManualClock>();
        clock = owned.get();
        SoundCardOptions options;
        options.soundFont = kTestSoundFont;
        options.synth = SynthKind::Velmora;
        options.limitOutput = false;
        card = std::make_unique<SoundCard>(std::move(owned), options);
        card->requireSoundFont();
    }
    ManualClock* clock;
    std::unique_ptr<SoundCard> card;
};

// The card's unlimited mix of a song of one piano note struck at `frame`.
std::vector<float> cardMix(std::int64_t frame)
{
    VelmoraCard velmora;
    ManualClock* clock = velmora.clock;
    SoundCard& card = *velmora.card;
    const std::int64_t us = usFromFrames(frame);
    EXPECT_EQ(framesFromUs(us), frame);
    RecordingSink sink;
    card.mixInput().attach(&sink);
    card.sequencer().load(makeSong({channelEvent(us, 0x90, 60, 100), channelEvent(us + 20'000, 0x80, 60)}, 1'000'000));
    card.sequencer().play();
    clock->advanceBlocks(kFrames / kBlockFrames);
    card.mixInput().attach(nullptr);
    return sink.samples;
}

// The engine alone, the note sent at `frame` and everything rendered at once.
std::vector<float> engineAlone(std::int64_t frame)
{
    VelmoraSynth synth;
    synth.loadSoundFont(kTestSoundFont);
    const midi::Song song;
    synth.send(channelEvent(0, 0x90, 60, 100), song, static_cast<int>(frame));
    synth.send(channelEvent(0, 0x80, 60), song, static_cast<int>(frame + framesFromUs(20'000)));
    std::vector<float> out(2 * kFrames);
    synth.render(out.data(), kFrames);
    return out;
}

TEST(EventFrames, TheCardPlaysANoteOnOurEngineAtItsOwnFrame)
{
    // Frames in the first block and later ones, on and off a multiple of 64.
    for (const std::int64_t frame : {0, 1, 63, 1000, 1017, 1100, 1300}) {
        SCOPED_TRACE(frame);
        const auto card = cardMix(frame);
        const auto alone = engineAlone(frame);
        ASSERT_EQ(card.size(), alone.size());
        EXPECT_TRUE(card == alone) << "the card's mix is the engine's render with the note at its frame";
        // A frame later is another sound: the test can tell them apart.
        EXPECT_FALSE(card == engineAlone(frame + 1));
    }
}

// A song played from its middle after 20000 volume changes: the card sends
// them all at once, more than our engine queues between two renders, and
// the note after the seek plays at the last volume they set.
TEST(EventFrames, ASeekPastThousandsOfControllerChangesKeepsTheirLastValue)
{
    auto peakAfterSeek = [](std::uint8_t lastVolume) {
        std::vector<midi::Event> events;
        for (int i = 0; i < 20000; ++i)
            events.push_back(channelEvent(100 * i, 0xB0, 7, static_cast<std::uint8_t>(i % 2 ? 20 : 127)));
        events.push_back(channelEvent(2'000'000, 0xB0, 7, lastVolume));
        events.push_back(channelEvent(2'100'000, 0x90, 60, 100));
        VelmoraCard velmora;
        ManualClock* clock = velmora.clock;
        SoundCard& card = *velmora.card;
        card.sequencer().load(makeSong(events, 3'000'000));
        card.sequencer().seek(2'050'000);
        RecordingSink sink;
        card.mixInput().attach(&sink);
        card.sequencer().play();
        clock->advanceBlocks(blocksFor(200'000));
        card.mixInput().attach(nullptr);
        return sink.peak(0);
    };
    const float loud = peakAfterSeek(127);
    const float quiet = peakAfterSeek(20);
    ASSERT_GT(loud, 0.001f);
    // CC 7 is squared as amplitude (40 log10 of the value's share).
    EXPECT_NEAR(20 * std::log10(quiet / loud), 40 * std::log10(20.0 / 127), 2.0);
}

}
}
