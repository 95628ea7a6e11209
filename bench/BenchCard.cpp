/*
 * Runs the sound card on a hand-driven clock, so rendering goes forward only as blocks are granted
 * to it. The constructor gives the clock to the card and keeps a plain pointer to it. playToEnd
 * and render push the clock on through that pointer, one until the sequencer leaves Playing, the
 * other for a set amount of sound.
 */
#include "bench/BenchCard.h"

#include "bench/ProcessStats.h"
#include "engine/AudioFormat.h"

namespace velmora::bench {

namespace {
// Blocks granted per step: small enough that a song's end overshoots by
// little, large enough that handing them over costs nothing measurable.
constexpr std::int64_t kStepBlocks = 16;
}

QString templateFile(int format)
{
    const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return QString::fromStdString((dir / (std::to_string(format) + ".wav")).string());
}

BenchCard::BenchCard(std::ostream& out, int sampleRate, const std::filesystem::path& soundFont)
{
    auto manual = std::make_unique<engine::ManualClock>();
    // Taken before the move below empties `manual`. The card owns the clock from then on, so this
    // pointer is good only while card_ lives.
    clock_ = manual.get();
    engine::SoundCardOptions options;
    options.soundFont = soundFont;
    options.sampleRate = sampleRate;
    CostMeter load;
    card_ = std::make_unique<engine::SoundCard>(std::move(manual), options);
    card_->requireSoundFont();
    out << "sfload cpu_s=" << load.cpuSeconds() << " wall_s=" << load.wallSeconds() << '\n';
}

BenchCard::~BenchCard() = default;

void BenchCard::playToEnd()
{
    while (card_->sequencer().state() == engine::Sequencer::State::Playing)
        clock_->advanceBlocks(kStepBlocks);
}

void BenchCard::render(std::int64_t frames)
{
    // Rounds up: if a block held 64 frames, 100 frames would give (100 + 63) / 64 = 2 blocks.
    std::int64_t blocks = (frames + engine::kBlockFrames - 1) / engine::kBlockFrames;
    while (blocks > 0) {
        // At most 256 blocks a step, so 300 blocks go as 256 and then 44.
        const std::int64_t step = std::min(blocks, kStepBlocks * 16);
        clock_->advanceBlocks(step);
        blocks -= step;
    }
}

}
