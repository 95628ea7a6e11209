// Playing, ending, stopping, seeking, pausing and loading songs.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tests/platform/engine/EngineTestKit.h"
#include "tests/support/TestPaths.h"

namespace velmora::engine::test {
namespace {

using State = Sequencer::State;

// An organ note that is never released: only the song's length ends it.
std::shared_ptr<const midi::Song> hangingNote(std::int64_t lengthUs)
{
    return makeSong({channelEvent(0, 0xC0, 19), channelEvent(0, 0x90, 60, 110)}, lengthUs);
}

class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.sequencer().setEndHandler([this] { ++ends; });
        m.card->mixInput().attach(&sink);
    }
    void TearDown() override { m.card->mixInput().attach(nullptr); }

    ManualCard m;
    RecordingSink sink;
    std::atomic<int> ends{0};
};

TEST_F(SequencerTest, EndsAtLengthWithTheHandlerOnceEvenWhenANoteHangs)
{
    const std::int64_t length = 100000;  // frame 4800, inside block 18
    m.sequencer().load(hangingNote(length));
    m.sequencer().play();
    EXPECT_EQ(m.sequencer().state(), State::Playing);

    m.clock->advanceBlocks(18);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(m.sequencer().state(), State::Playing);
    EXPECT_LT(m.sequencer().positionUs(), length);

    m.clock->advanceBlocks(1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(m.sequencer().state(), State::Stopped);
    EXPECT_EQ(m.sequencer().positionUs(), length);

    m.clock->advanceBlocks(50);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(m.sequencer().positionUs(), length);

    // Each play that reaches the end ends once more.
    m.sequencer().seek(0);
    m.sequencer().play();
    m.clock->advanceBlocks(19);
    EXPECT_EQ(ends, 2);
}

TEST_F(SequencerTest, EmptySongEndsAtTheFirstBlock)
{
    m.sequencer().load(makeSong({}, 0));
    EXPECT_EQ(m.sequencer().lengthUs(), 0);
    m.sequencer().play();
    m.clock->advanceBlocks(1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(m.sequencer().state(), State::Stopped);
}

// At the speakers' rate and at the rates a converting card runs at, a song
// ends in the block that holds its last frame, with every frame of it recorded.
TEST(SequencerRates, RealFileEndsAtItsLength)
{
    const auto path = velmora::test::midiFile("real/openjdk__MidiSMPTE_30fps.mid");
    auto song = std::make_shared<midi::Song>(midi::readMidiFile(path));
    ASSERT_GT(song->lengthUs, 0);
    for (const int rate : {48000, 32000, 24000}) {
        SCOPED_TRACE(rate);
        ManualCard m(rate);
        RecordingSink sink;
        std::atomic<int> ends{0};
        m.sequencer().setEndHandler([&] { ++ends; });
        m.card->mixInput().attach(&sink);
        m.sequencer().load(song);
        m.sequencer().play();
        const std::int64_t lengthFrames = framesFromUs(song->lengthUs, rate);
        const std::int64_t blocks = lengthFrames / kBlockFrames + 1;
        m.clock->advanceBlocks(blocks - 1);
        EXPECT_EQ(ends, 0);
        m.clock->advanceBlocks(1);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(m.sequencer().positionUs(), song->lengthUs);
        EXPECT_EQ(m.sequencer().state(), State::Stopped);
        m.card->mixInput().attach(nullptr);
        EXPECT_GE(static_cast<std::int64_t>(sink.frames()), lengthFrames);
        EXPECT_GT(sink.peak(0), 0.01f) << "silent";
    }
}

// Plays cut short never call the end handler, whatever happens after.
TEST_F(SequencerTest, StopSeekPauseAndLoadDoNotEnd)
{
    struct Case {
        const char* name;
        void (*cut)(Sequencer&);
        State state;
        std::int64_t position;  // -1: where it was cut
    };
    const std::int64_t length = 200000;
    const Case cases[] = {
        {"stop", [](Sequencer& s) { s.stop(); }, State::Stopped, -1},
        {"pause", [](Sequencer& s) { s.pause(); }, State::Paused, -1},
        {"seek to start", [](Sequencer& s) { s.seek(0); }, State::Stopped, 0},
        {"seek to end", [](Sequencer& s) { s.seek(s.lengthUs()); }, State::Stopped, length},
        {"seek past end", [](Sequencer& s) { s.seek(10 * s.lengthUs()); }, State::Stopped, length},
        {"load", [](Sequencer& s) { s.load(hangingNote(length)); }, State::Stopped, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.sequencer().load(hangingNote(length));
        m.sequencer().play();
        m.clock->advanceBlocks(10);
        const std::int64_t at = m.sequencer().positionUs();
        EXPECT_GT(at, 0);
        c.cut(m.sequencer());
        m.clock->advanceBlocks(blocksFor(length) + 5);
        EXPECT_EQ(ends, 0);
        EXPECT_EQ(m.sequencer().state(), c.state);
        EXPECT_EQ(m.sequencer().positionUs(), c.position < 0 ? at : c.position);
    }
}

TEST_F(SequencerTest, PlayAfterSeekToEndEndsAtOnceAndPlayAfterPauseResumes)
{
    m.sequencer().load(hangingNote(200000));
    m.sequencer().seek(200000);
    m.sequencer().play();
    m.clock->advanceBlocks(1);
    EXPECT_EQ(ends, 1);

    m.sequencer().seek(0);
    m.sequencer().play();
    m.clock->advanceBlocks(5);
    m.sequencer().pause();
    const std::int64_t at = m.sequencer().positionUs();
    m.clock->advanceBlocks(5);
    m.sequencer().play();
    m.clock->advanceBlocks(1);
    EXPECT_EQ(m.sequencer().positionUs(), usFromFrames(framesFromUs(at) + kBlockFrames));
}

TEST_F(SequencerTest, PauseSilences)
{
    m.sequencer().load(hangingNote(10'000'000));
    m.sequencer().play();
    m.clock->advanceBlocks(40);
    ASSERT_GT(sink.peak(0), 0.02f);

    m.sequencer().pause();
    m.clock->advanceBlocks(100);  // about half a second of reverb tail
    const std::size_t from = sink.frames();
    m.clock->advanceBlocks(20);
    EXPECT_LT(sink.peak(0, from), 1e-4f);
    EXPECT_LT(sink.peak(1, from), 1e-4f);
}

TEST_F(SequencerTest, LoadingANewSongSilencesTheOldOne)
{
    m.sequencer().load(hangingNote(10'000'000));
    m.sequencer().play();
    m.clock->advanceBlocks(40);
    ASSERT_GT(sink.peak(0), 0.02f);

    // Song 2 has no notes of its own; the organ must not ring on into it.
    m.sequencer().load(makeSong({channelEvent(0, 0xB0, 7, 100)}, 5'000'000));
    m.sequencer().play();
    m.clock->advanceBlocks(100);
    const std::size_t from = sink.frames();
    m.clock->advanceBlocks(20);
    EXPECT_LT(sink.peak(0, from), 1e-4f);
    EXPECT_EQ(m.sequencer().state(), State::Playing);
}

TEST_F(SequencerTest, SeekRestoresTheProgramsBeforeThePosition)
{
    // Program 19 (organ) at 0, a note at 0.5 s; seek to 0.4 s then play: the
    // note must sound as the organ, i.e. like playing from the start.
    const auto song = makeSong({channelEvent(0, 0xC0, 19), channelEvent(500000, 0x90, 60, 110),
                                channelEvent(700000, 0x80, 60, 0)},
                               800000);
    m.sequencer().load(song);
    m.sequencer().play();
    m.clock->advanceBlocks(blocksFor(song->lengthUs) + 1);
    const RecordingSink fromStart = sink;

    sink.samples.clear();
    m.sequencer().load(song);  // resets channel 0 to the piano
    m.sequencer().seek(400000);
    m.sequencer().play();
    m.clock->advanceBlocks(blocksFor(song->lengthUs - 400000) + 1);

    const std::size_t offset = framesFromUs(400000);
    ASSERT_GT(fromStart.frames(), offset + sink.frames() / 2);
    // Same instrument: the loudness of the note matches within a few percent.
    EXPECT_NEAR(sink.peak(0), fromStart.peak(0, offset), 0.05f * fromStart.peak(0, offset));
}

// The wall clock drives the same render loop: a short song plays to its end
// on its own (the bound is for liveness only, it is not a speed test).
TEST(RealClockCard, PlaysASongToItsEnd)
{
    SoundCardOptions options;
    options.soundFont = kTestSoundFont;
    SoundCard card(std::make_unique<RealClock>(), options);
    card.requireSoundFont();
    std::mutex mutex;
    std::condition_variable ended;
    int ends = 0;
    card.sequencer().setEndHandler([&] {
        std::lock_guard lock(mutex);
        ++ends;
        ended.notify_all();
    });
    card.sequencer().load(hangingNote(150000));
    card.sequencer().play();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(20), [&] { return ends > 0; }));
    EXPECT_EQ(card.sequencer().state(), State::Stopped);
    EXPECT_EQ(card.sequencer().positionUs(), 150000);
}

}
}
