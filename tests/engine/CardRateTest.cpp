// A card changes the rate it renders at between runs: what it plays after
// the change keeps its pitch and its length, the speakers are opened again
// at the new rate, and a card busy with a song or a recorder keeps its rate.

#include "engine/EngineError.h"
#include "tests/codec/AudioCheck.h"
#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::engine::test {
namespace {

// A4 held for half a second on the first channel's piano.
std::shared_ptr<const midi::Song> a440()
{
    return makeSong({channelEvent(0, 0x90, 69, 100), channelEvent(500'000, 0x80, 69)}, 500'000);
}

// Records the song from Play to its end notification.
codec::test::Decoded play(ManualCard& m)
{
    RecordingSink sink;
    bool ended = false;
    m.sequencer().setEndHandler([&] { ended = true; });
    m.sequencer().load(a440());
    m.card->mixInput().attach(&sink);
    m.sequencer().play();
    while (!ended)
        m.clock->advanceBlocks(1);
    m.card->mixInput().attach(nullptr);
    m.sequencer().setEndHandler(nullptr);
    m.sequencer().load(nullptr);
    return {m.card->mixInput().sampleRate(), 2, std::move(sink.samples)};
}

TEST(CardRate, ASongKeepsItsPitchAndLengthAtEachRateTheCardChangesTo)
{
    ManualCard m;
    std::vector<int> outputRates;
    m.card->setSystemOutputMaker([&](int rate) {
        outputRates.push_back(rate);
        return std::make_unique<RecordingSink>();
    });

    std::vector<double> seconds;
    for (int rate : {48'000, 24'000, 32'000, 44'100}) {
        SCOPED_TRACE(rate);
        const double before = m.clock->renderedSeconds();
        m.card->changeSampleRate(rate);
        EXPECT_EQ(m.card->sampleRate(), rate);
        EXPECT_DOUBLE_EQ(m.clock->renderedSeconds(), before) << "the time so far is kept";

        const auto recorded = play(m);
        EXPECT_EQ(recorded.rate, rate);
        EXPECT_NEAR(codec::test::peakFrequency(recorded, 0, 300, 600), 440.0, 3.0);
        seconds.push_back(static_cast<double>(recorded.frames()) / rate);
        // The note and its release tail, whatever the rate.
        EXPECT_NEAR(seconds.back(), seconds.front(), 0.05);
    }
    EXPECT_EQ(outputRates, (std::vector<int>{48'000, 24'000, 32'000, 44'100}))
        << "the speakers open at the card's rate and again at each new one";
}

TEST(CardRate, ACardBusyWithASongOrARecorderKeepsItsRate)
{
    ManualCard m;
    m.sequencer().load(a440());
    EXPECT_THROW(m.card->changeSampleRate(24'000), EngineError);
    m.sequencer().load(nullptr);

    RecordingSink sink;
    m.card->mixInput().attach(&sink);
    EXPECT_THROW(m.card->changeSampleRate(24'000), EngineError);
    m.card->mixInput().attach(nullptr);
    EXPECT_EQ(m.card->sampleRate(), kSampleRate);

    EXPECT_THROW(m.card->changeSampleRate(1'000), EngineError);
    m.card->changeSampleRate(24'000);
    EXPECT_EQ(m.card->sampleRate(), 24'000);
}

// The threads of this process, as the system counts them.
std::ptrdiff_t processThreads()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
}

// The process's threads while a card of `synthThreads` plays at a rate it
// changed to (its loader thread joined by then).
std::ptrdiff_t threadsAfterARateChange(int synthThreads)
{
    SoundCard card(std::make_unique<ManualClock>(), {.soundFont = kTestSoundFont, .synthThreads = synthThreads});
    card.requireSoundFont();
    card.changeSampleRate(44'100);
    EXPECT_EQ(card.sampleRate(), 44'100);
    return processThreads();
}

TEST(CardRate, ASynthesizerWithRenderThreadsKeepsThemAtTheNewRate)
{
    EXPECT_EQ(threadsAfterARateChange(3) - threadsAfterARateChange(1), 2)
        << "the synthesizer of the new rate renders on as many threads";
}
}
}
