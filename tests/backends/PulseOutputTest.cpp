// With a private PulseAudio server: what the card plays reaches the null
// sink, heard back through its monitor as a capture device.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "backends/RecordInput.h"
#include "backends/SystemOutput.h"
#include "engine/SoundCard.h"

namespace velmora::backends {
namespace {

using namespace std::chrono_literals;

// Written on the capture thread, read by the test.
class CollectingSink final : public engine::FrameSink {
public:
    void writeFrames(const float* frames, std::size_t count) override
    {
        std::lock_guard lock(mutex_);
        frames_ += count;
        for (std::size_t i = 0; i < 2 * count; ++i)
            peak_ = std::max(peak_, std::fabs(frames[i]));
    }
    std::size_t frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    float peak() const
    {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    void resetPeak()
    {
        std::lock_guard lock(mutex_);
        peak_ = 0;
    }

private:
    mutable std::mutex mutex_;
    std::size_t frames_ = 0;
    float peak_ = 0;
};

// Polls until `done` or a generous deadline (a liveness bound, not a speed test).
template <typename Done>
bool waitFor(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(PulseOutput, TheMixReachesTheNullSink)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "run through ctest (needs the fixture)";
    engine::SoundCardOptions options;
    options.soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    engine::SoundCard card(std::make_unique<engine::RealClock>(), options);
    card.requireSoundFont();

    auto output = std::make_unique<SystemOutput>();
    ASSERT_TRUE(output->isOpen());
    card.setSystemOutput(std::move(output));

    // The capture side is chosen the way the program chooses it.
    qputenv("VELMORA_AUDIO_INPUT", "capture:velmora_capture");
    const auto capture = makeRecordInput(card);
    CollectingSink sink;
    capture->attach(&sink);

    // Before playing, the monitor hears silence: the sound below is ours.
    ASSERT_TRUE(waitFor([&] { return sink.frames() >= 9600; }));
    EXPECT_LT(sink.peak(), 1e-3f);

    auto song = std::make_shared<midi::Song>();
    song->events = {{0, 0xC0, 19, 0, 0}, {0, 0x90, 60, 110, 0}};
    song->lengthUs = 10'000'000;
    card.sequencer().load(song);
    card.sequencer().play();
    EXPECT_TRUE(waitFor([&] { return sink.peak() > 0.01f; })) << "peak " << sink.peak();

    capture->attach(nullptr);
    card.sequencer().stop();
    card.setSystemOutput(nullptr);
}

}
}
