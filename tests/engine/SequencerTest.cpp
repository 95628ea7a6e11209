// Playing, ending, stopping, seeking, pausing and loading songs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "midi/SongEnd.h"
#include "tests/engine/EngineTestKit.h"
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

// Blocks from now until the end handler ran; -1 if not within `maxBlocks`.
std::int64_t blocksToEnd(ManualCard& m, const std::atomic<int>& ends, std::int64_t maxBlocks)
{
    const int before = ends;
    for (std::int64_t blocks = 1; blocks <= maxBlocks; ++blocks) {
        m.clock->advanceBlocks(1);
        if (ends != before)
            return blocks;
    }
    return -1;
}

const std::int64_t kQuietBlocks = blocksFor(Sequencer::kTailQuietUs);
const std::int64_t kMaxTailBlocks = blocksFor(Sequencer::kMaxTailUs);

TEST_F(SequencerTest, EndsOnceAfterTheTailHasDecayedEvenWhenANoteHangs)
{
    const std::int64_t length = 100000;  // frame 4800, inside block 18
    m.sequencer().load(hangingNote(length));
    m.sequencer().play();
    EXPECT_EQ(m.sequencer().state(), State::Playing);

    m.clock->advanceBlocks(19);
    const std::size_t tailFrom = sink.frames();
    // The organ is released at the length; its release and the reverb play
    // on, with the progress at the end.
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(m.sequencer().state(), State::Playing);
    EXPECT_EQ(m.sequencer().positionUs(), length);
    const std::int64_t tailBlocks = blocksToEnd(m, ends, kMaxTailBlocks + 1);
    ASSERT_GT(tailBlocks, kQuietBlocks) << "the tail ended before it decayed";
    EXPECT_LT(tailBlocks, kMaxTailBlocks) << "the release should decay well within the longest tail";
    EXPECT_GT(sink.peak(0, tailFrom), 0.01f) << "the tail sounds";
    EXPECT_EQ(m.sequencer().state(), State::Stopped);
    EXPECT_EQ(m.sequencer().positionUs(), length);

    m.clock->advanceBlocks(50);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(m.sequencer().positionUs(), length);

    // Each play that reaches the end ends once more, after a like tail (the
    // reverb starts from what the first play left in it).
    m.sequencer().seek(0);
    m.sequencer().play();
    EXPECT_NEAR(blocksToEnd(m, ends, kMaxTailBlocks + 100), 19 + tailBlocks, 10);
}

// A sustained string chord whose pedal is still down at the song's end: the
// pedal is lifted, so the tail decays instead of ringing on to the limit.
TEST_F(SequencerTest, ALongReleaseIsRecordedWholeThenTheSongEnds)
{
    const std::int64_t length = 2'000'000;
    m.sequencer().load(makeSong({channelEvent(0, 0xC0, 48), channelEvent(0, 0xB0, 64, 127),
                                 channelEvent(0, 0x90, 55, 110), channelEvent(0, 0x90, 62, 110),
                                 channelEvent(1'000'000, 0x80, 55, 0), channelEvent(1'000'000, 0x80, 62, 0)},
                                length));
    m.sequencer().play();
    const std::int64_t blocks = blocksToEnd(m, ends, blocksFor(length) + kMaxTailBlocks + 1);
    ASSERT_GT(blocks, 0);
    const std::int64_t tailMs = (blocks * kBlockFrames - framesFromUs(length)) * 1000 / framesPerSecond;
    std::printf("string chord: tail of %lld ms\n", static_cast<long long>(tailMs));
    // Strings release over a good fraction of a second, then the reverb.
    EXPECT_GT(tailMs, 300);
    EXPECT_LT(tailMs, Sequencer::kMaxTailUs / 1000);
    EXPECT_GT(sink.peak(0, framesFromUs(length) + framesFromUs(200000)), 0.01f) << "sounding 0.2 s after the end";
}

TEST_F(SequencerTest, EmptySongEndsAfterAQuietMoment)
{
    m.sequencer().load(makeSong({}, 0));
    EXPECT_EQ(m.sequencer().lengthUs(), 0);
    m.sequencer().play();
    EXPECT_EQ(blocksToEnd(m, ends, kMaxTailBlocks), kQuietBlocks);
    EXPECT_EQ(m.sequencer().state(), State::Stopped);
}

// At level 0 the mix is silent at once: the tail is just the quiet moment,
// however long the synthesizer itself would ring.
TEST_F(SequencerTest, TheTailIsJudgedOnTheMixAfterTheMidiLevel)
{
    m.card->setMidiLevel(0);
    m.sequencer().load(hangingNote(100000));
    m.sequencer().play();
    EXPECT_EQ(blocksToEnd(m, ends, kMaxTailBlocks), 19 + kQuietBlocks);
}

// A song that ends before its End-of-Track (at its last sound) ends 3 s
// after its sound has died away, not a moment after: long enough to hear
// that the piece is over.
TEST_F(SequencerTest, ASongCutShortEndsThreeSecondsAfterItsSoundHasDiedAway)
{
    const auto cutShort = [](std::int64_t length) {
        auto song = std::make_shared<midi::Song>(*hangingNote(length));
        song->cut = midi::SongCut{midi::SongCut::Reason::LateEndOfTrack, 600'000'000, length, std::nullopt};
        return song;
    };
    const std::int64_t extraBlocks = blocksFor(midi::kCutTailUs) - kQuietBlocks;
    m.sequencer().load(hangingNote(100000));
    m.sequencer().play();
    const std::int64_t asWritten = blocksToEnd(m, ends, kMaxTailBlocks + 20);
    m.sequencer().load(cutShort(100000));
    m.sequencer().play();
    EXPECT_NEAR(blocksToEnd(m, ends, kMaxTailBlocks + extraBlocks + 20), asWritten + extraBlocks, 2);

    // Silent at once at level 0: exactly the 3 s.
    m.card->setMidiLevel(0);
    m.sequencer().load(cutShort(100000));
    m.sequencer().play();
    EXPECT_EQ(blocksToEnd(m, ends, kMaxTailBlocks + extraBlocks), 19 + blocksFor(midi::kCutTailUs));
}

// A note let go minutes after its sound died away: once only ends of notes
// are left and the mix has been quiet for 10 s, the song ends there (its
// tail a quiet moment) and says where. A sound that lasts, or anything left
// that may bring sound back (a volume change), keeps it playing.
TEST_F(SequencerTest, ASoundThatHasDiedAwayForGoodEndsTheSongTenSecondsLater)
{
    const std::int64_t length = 600'000'000;
    const std::int64_t silence = blocksFor(midi::kLateEndOfTrackUs);
    const auto letGoLate = [&](std::uint8_t program, std::vector<midi::Event> more = {}) {
        std::vector<midi::Event> events{channelEvent(0, 0xC0, program), channelEvent(0, 0x90, 60, 110)};
        events.insert(events.end(), more.begin(), more.end());
        events.push_back(channelEvent(length, 0x80, 60, 0));
        return makeSong(events, length);
    };

    // Silent at once at level 0: exactly the 10 s, then the quiet moment.
    m.card->setMidiLevel(0);
    m.sequencer().load(letGoLate(0));
    m.sequencer().play();
    EXPECT_NEAR(blocksToEnd(m, ends, silence + 3 * kQuietBlocks), silence + kQuietBlocks, 1);
    EXPECT_NEAR(m.sequencer().silenceCutUs(), midi::kLateEndOfTrackUs, 20'000);
    EXPECT_EQ(m.sequencer().positionUs(), length);

    // A volume change left to come might bring it back: it plays on.
    m.sequencer().load(letGoLate(0, {channelEvent(length / 2, 0xB0, 7, 100)}));
    m.sequencer().play();
    EXPECT_EQ(blocksToEnd(m, ends, 2 * silence), -1);
    EXPECT_EQ(m.sequencer().silenceCutUs(), -1);

    // A piano note dies away, then 10 s of quiet end the song; an organ
    // note sounds on.
    m.card->setMidiLevel(50u * 256u * 0x00010001u);
    m.sequencer().load(letGoLate(0));
    m.sequencer().play();
    const std::size_t from = sink.frames();
    const std::int64_t pianoBlocks = blocksToEnd(m, ends, blocksFor(90'000'000));
    ASSERT_GT(pianoBlocks, silence);
    const std::int64_t cut = m.sequencer().silenceCutUs();
    ASSERT_GT(cut, midi::kLateEndOfTrackUs);
    const auto peakBetween = [&](std::int64_t fromUs, std::int64_t toUs) {
        float peak = 0;
        for (std::size_t i = 2 * (from + static_cast<std::size_t>(framesFromUs(fromUs)));
             i < 2 * (from + static_cast<std::size_t>(framesFromUs(toUs))) && i < sink.samples.size(); ++i)
            peak = std::max(peak, std::fabs(sink.samples[i]));
        return peak;
    };
    const std::int64_t quietFrom = cut - midi::kLateEndOfTrackUs;
    EXPECT_GT(peakBetween(0, quietFrom), 0.01f) << "the piano sounded";
    EXPECT_GE(peakBetween(quietFrom - 20'000, quietFrom), Sequencer::kTailQuietLevel) << "the quiet began later";
    EXPECT_LT(peakBetween(quietFrom + 20'000, cut + Sequencer::kTailQuietUs), Sequencer::kTailQuietLevel);
    m.sequencer().load(letGoLate(19));
    m.sequencer().play();
    EXPECT_EQ(blocksToEnd(m, ends, 2 * silence), -1);
    EXPECT_EQ(m.sequencer().silenceCutUs(), -1);
}

// A looped song that fades out ends on its last frame, without a tail: the
// recording holds exactly its length, the sound before the fade as it
// plays unfaded, then linearly down to silence.
TEST_F(SequencerTest, ASongThatEndsHardFadesOutAndEndsOnItsLastFrame)
{
    const std::int64_t length = 100000;  // frame 4800, in block 19
    const std::size_t lengthFrames = 4800, fadeFrames = 2400;
    const std::uint32_t belowTheLimiter = 0x20002000;

    ManualCard unfadedCard;
    RecordingSink unfaded;
    unfadedCard.card->setMidiLevel(belowTheLimiter);
    unfadedCard.card->mixInput().attach(&unfaded);
    unfadedCard.sequencer().load(hangingNote(length));
    unfadedCard.sequencer().play();
    unfadedCard.clock->advanceBlocks(19);
    unfadedCard.card->mixInput().attach(nullptr);

    auto song = std::make_shared<midi::Song>(*hangingNote(length));
    song->fadeOutUs = 50000;
    m.card->setMidiLevel(belowTheLimiter);
    m.sequencer().load(song);
    m.sequencer().play();
    EXPECT_EQ(blocksToEnd(m, ends, 40), 19);
    m.card->mixInput().attach(nullptr);  // the limiter's last frames come with the detach
    EXPECT_EQ(m.sequencer().state(), State::Stopped);
    EXPECT_EQ(m.sequencer().positionUs(), length);
    ASSERT_EQ(sink.frames(), lengthFrames);
    ASSERT_GT(unfaded.peak(0, lengthFrames - fadeFrames), 0.01f);
    for (std::size_t i = 0; i < 2 * lengthFrames; ++i) {
        const std::size_t frame = i / 2;
        const double gain = frame < lengthFrames - fadeFrames
            ? 1.0
            : static_cast<double>(lengthFrames - frame) / static_cast<double>(fadeFrames);
        ASSERT_NEAR(sink.samples[i], unfaded.samples[i] * gain, 1e-6) << "frame " << frame;
    }
}

TEST_F(SequencerTest, RealFileEndsAfterItsLengthAndTail)
{
    const auto path = velmora::test::midiFile("real/openjdk__MidiSMPTE_30fps.mid");
    auto song = std::make_shared<midi::Song>(midi::readMidiFile(path));
    ASSERT_GT(song->lengthUs, 0);
    m.sequencer().load(song);
    m.sequencer().play();
    const std::int64_t blocks = blocksToEnd(m, ends, blocksFor(song->lengthUs) + kMaxTailBlocks + 1);
    EXPECT_GT(blocks, blocksFor(song->lengthUs) + kQuietBlocks);
    EXPECT_LE(blocks, blocksFor(song->lengthUs) + kMaxTailBlocks);
    EXPECT_EQ(m.sequencer().positionUs(), song->lengthUs);
    EXPECT_EQ(m.sequencer().state(), State::Stopped);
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

TEST_F(SequencerTest, PlayAfterSeekToEndEndsAfterAQuietMomentAndPlayAfterPauseResumes)
{
    m.sequencer().load(hangingNote(200000));
    m.sequencer().seek(200000);
    m.sequencer().play();
    EXPECT_EQ(blocksToEnd(m, ends, kMaxTailBlocks), kQuietBlocks);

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
    const float playing = std::min(sink.peak(0), sink.peak(1));
    ASSERT_GT(playing, 0.02f);

    m.sequencer().pause();
    m.clock->advanceBlocks(100);  // about half a second of reverb tail
    const std::size_t from = sink.frames();
    m.clock->advanceBlocks(20);
    EXPECT_LT(sink.peak(0, from), playing / 200);
    EXPECT_LT(sink.peak(1, from), playing / 200);
}

TEST_F(SequencerTest, LoadingANewSongSilencesTheOldOne)
{
    m.sequencer().load(hangingNote(10'000'000));
    m.sequencer().play();
    m.clock->advanceBlocks(40);
    const float playing = sink.peak(0);
    ASSERT_GT(playing, 0.02f);

    // Song 2 has no notes of its own; the organ must not ring on into it.
    m.sequencer().load(makeSong({channelEvent(0, 0xB0, 7, 100)}, 5'000'000));
    m.sequencer().play();
    m.clock->advanceBlocks(100);
    const std::size_t from = sink.frames();
    m.clock->advanceBlocks(20);
    EXPECT_LT(sink.peak(0, from), playing / 300);
    EXPECT_EQ(m.sequencer().state(), State::Playing);
}

TEST_F(SequencerTest, SeekRestoresTheProgramsBeforeThePosition)
{
    // Program 19 (organ) at 0, a note at 0.5 s; seek to 0.4 s then play: the
    // note must sound as the organ, i.e. like playing from the start.
    const auto song = makeSong(
        {channelEvent(0, 0xC0, 19), channelEvent(500000, 0x90, 60, 110), channelEvent(700000, 0x80, 60, 0)}, 800000);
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
