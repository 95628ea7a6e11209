// The fast clock renders a song ahead of the wall clock into the same sound
// the manual clock gives, stands still while held, and renders nothing
// without a recorder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/engine/EngineTestKit.h"

namespace velmora::engine::test {
namespace {

using namespace std::chrono_literals;

// Two voices with a bend, every note released before the end.
std::shared_ptr<const midi::Song> shortSong()
{
    return makeSong({channelEvent(0, 0xC0, 0), channelEvent(0, 0xC1, 48), channelEvent(1000, 0x90, 60, 100),
                     channelEvent(52000, 0x91, 64, 90), channelEvent(150000, 0xE1, 0x00, 0x50),
                     channelEvent(250000, 0x80, 60, 0), channelEvent(280000, 0x81, 64, 0)},
                    300000);
}

struct FastCard {
    FastCard()
    {
        auto fast = std::make_unique<FastClock>();
        clock = fast.get();
        SoundCardOptions options;
        options.soundFont = kTestSoundFont;
        card = std::make_unique<SoundCard>(std::move(fast), options);
        card->requireSoundFont();
    }
    FastClock* clock;
    std::unique_ptr<SoundCard> card;
};

// Read while the render thread writes.
class LockedSink final : public FrameSink {
public:
    void writeFrames(const float* frames, std::size_t count) override
    {
        std::lock_guard lock(mutex);
        inner.writeFrames(frames, count);
    }
    std::size_t frames()
    {
        std::lock_guard lock(mutex);
        return inner.frames();
    }
    RecordingSink inner;
    std::mutex mutex;
};

TEST(FastClockCard, RecordsWhatTheManualClockRecordsAndHoldsAtTheSongsEnd)
{
    const auto song = shortSong();
    // The manual clock's take: the song and its tail, to its end handler.
    ManualCard m;
    RecordingSink reference;
    std::atomic<bool> referenceEnded{false};
    m.sequencer().setEndHandler([&] { referenceEnded = true; });
    m.card->mixInput().attach(&reference);
    m.sequencer().load(song);
    m.sequencer().play();
    std::int64_t songBlocks = 0;
    for (; !referenceEnded; ++songBlocks)
        m.clock->advanceBlocks(1);
    m.card->mixInput().attach(nullptr);
    ASSERT_GT(songBlocks, blocksFor(song->lengthUs)) << "the tail follows the last event";
    ASSERT_GT(reference.peak(0), 0.01f);

    FastCard f;
    LockedSink sink;
    std::mutex mutex;
    std::condition_variable endedCv;
    SoundCard::RenderHold endHold;
    f.card->sequencer().setEndHandler([&] {
        std::lock_guard lock(mutex);
        // The driver's part: nothing more is rendered until it has acted.
        endHold = f.card->holdRendering();
        endedCv.notify_all();
    });
    {
        // Held while it sets up, so rendering starts with the song.
        const auto setup = f.card->holdRendering();
        f.card->mixInput().attach(&sink);
        f.card->sequencer().load(song);
        f.card->sequencer().play();
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(endedCv.wait_for(lock, 60s, [&] { return static_cast<bool>(endHold); }));
    }
    // The end handler runs inside the tail's last block, which then still
    // goes to the recorder; nothing after it does. The limiter's look-ahead
    // still holds the last frames (a recorder gets them when it detaches).
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.clock->renderedBlocks(), songBlocks) << "rendered without a recorder, or while held";
    const std::size_t recorded = songBlocks * kBlockFrames - f.card->outputLatencyFrames();
    ASSERT_EQ(sink.frames(), recorded);
    const std::vector<float> sameSpan(reference.samples.begin(), reference.samples.begin() + 2 * recorded);
    EXPECT_TRUE(sink.inner.samples == sameSpan) << "the fast clock changed the sound";

    // Released, it goes on at once while the recorder takes the frames...
    {
        std::lock_guard lock(mutex);
        endHold.reset();
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (sink.frames() < recorded + 100 * kBlockFrames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(sink.frames(), recorded + 100 * kBlockFrames);

    // ...and renders nothing once no recorder is attached.
    f.card->mixInput().attach(nullptr);
    const std::int64_t idle = f.clock->renderedBlocks();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.clock->renderedBlocks(), idle);
    // Commands still run on an idle card.
    f.card->setMidiLevel(0x80008000u);
    EXPECT_EQ(f.card->midiLevel(), 0x80008000u);
}

}
}
