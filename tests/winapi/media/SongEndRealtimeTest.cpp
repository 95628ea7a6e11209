// A song's end, as the render thread meets it, allocates nothing and takes
// no lock: from the sequencer through the loaded song and the sequencer
// device to the player's mailbox. Counted, per thread, by the counting
// operator new (tests/support/CountedAllocations) and this binary's own
// pthread_mutex_lock; the block in which a song ends must cost the render
// thread no more of either than the blocks of its tail before it. (Its own
// binary: the counters replace the whole program's.)

#include "engine/Clock.h"
#include "engine/SoundCard.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/CountedAllocations.h"
#include "tests/support/TestPaths.h"
#include "winapi/media/TMediaPlayer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

thread_local std::uint64_t locks = 0;

using MutexLock = int (*)(pthread_mutex_t*);
MutexLock realMutexLock()
{
    static const auto real = reinterpret_cast<MutexLock>(::dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}
// Looked up before any thread but main runs.
const MutexLock kRealMutexLock = realMutexLock();

}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    ++locks;
    return realMutexLock()(mutex);
}

namespace velmora::media::test {
namespace {

// Render thread: what the thread had allocated and locked when each block
// reached the recorder, in room set aside before the song plays.
class CountingSink final : public engine::FrameSink {
public:
    struct Counts {
        std::uint64_t allocations, locks;
    };
    CountingSink() { blocks.reserve(1 << 16); }
    void writeFrames(const float*, std::size_t) override
    {
        if (blocks.size() < blocks.capacity())
            blocks.push_back({velmora::test::allocationsOfThisThread(), locks});
        written.store(blocks.size());
    }
    std::vector<Counts> blocks;
    std::atomic<std::size_t> written{0};
};

TEST(SongEndRealtime, TheBlockInWhichASongEndsCostsTheRenderThreadNoAllocationAndNoLock)
{
    ASSERT_TRUE(velmora::test::allocationsAreCounted());
    ASSERT_NE(kRealMutexLock, nullptr);
    engine::SoundCardOptions options;
    options.soundFont = engine::test::kTestSoundFont;
    engine::SoundCard card(std::make_unique<engine::FastClock>(), options);
    card.requireSoundFont();
    TMediaPlayer player(nullptr, card);
    int ends = 0;
    CountingSink sink;
    // While the news is handled the card is held: no block comes meanwhile.
    std::size_t ended = 0;
    player.OnNotify = [&] {
        ++ends;
        ended = sink.written.load();
    };
    player.FileName = QString::fromStdString(velmora::test::midiFile("real/jazzsoft__test-c-major-scale.mid").string());
    player.Open();

    card.mixInput().attach(&sink);
    player.Play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ends == 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents();
    ASSERT_EQ(ends, 1) << "the song's end was not told";
    // Handled, the hold is gone: the blocks after it come.
    while (sink.written.load() < ended + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    card.mixInput().attach(nullptr);
    player.Close();

    // The attach's own block and the song's start come first; the tail's
    // quiet blocks before the end are the measure.
    ASSERT_GT(ended, 40u);
    const auto cost = [&](std::size_t block) {
        return CountingSink::Counts{sink.blocks[block].allocations - sink.blocks[block - 1].allocations,
                                    sink.blocks[block].locks - sink.blocks[block - 1].locks};
    };
    std::uint64_t mostAllocations = 0, mostLocks = 0;
    for (std::size_t block = ended - 20; block < ended - 1; ++block) {
        mostAllocations = std::max(mostAllocations, cost(block).allocations);
        mostLocks = std::max(mostLocks, cost(block).locks);
    }
    const auto end = cost(ended - 1);
    EXPECT_EQ(mostAllocations, 0u) << "a quiet block allocates";
    EXPECT_LE(end.allocations, mostAllocations) << "the song's end allocates on the render thread";
    EXPECT_LE(end.locks, mostLocks) << "the song's end takes a lock on the render thread";
}

}
}
