#include "convert/TargetConversion.h"

#include "convert/DeviceRecorder.h"
#include "convert/NormalisingRecorder.h"
#include "platform/engine/AudioFormat.h"
#include "platform/engine/Clock.h"
#include "platform/engine/SoundCard.h"
#include "platform/media/SequencerDevice.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace velmora::convert {

namespace {

// The blocks that may be rendered in one go: never past the song's last
// event, where its end (with its tail) may come in any block.
std::int64_t safeBlocks(const engine::Sequencer& sequencer)
{
    constexpr std::int64_t kMaxStride = 64;
    const std::int64_t remaining = engine::framesFromUs(sequencer.lengthUs() - sequencer.positionUs());
    return std::clamp<std::int64_t>(remaining / engine::kBlockFrames - 1, 1, kMaxStride);
}

std::unique_ptr<TargetRecorder> makeRecorder(engine::SoundCard& card, const ConversionSettings& settings)
{
    if (settings.loudnessLufs)
        return std::make_unique<NormalisingRecorder>(card, settings.format, *settings.loudnessLufs);
    return std::make_unique<DeviceRecorder>(card, settings.templateFile);
}

}

std::uint32_t midiLevelWord(int level)
{
    return static_cast<std::uint32_t>(std::clamp(level, 0, 255)) * 0x01000100u;
}

TargetReport convertTarget(const ConversionTarget& target, const ConversionSettings& settings,
                           const ProgressHandler& progress)
{
    // A list may name folders that are not there yet, as a tree mirrored.
    std::error_code ec;
    std::filesystem::create_directories(target.target.parent_path(), ec);
    if (ec)
        throw std::runtime_error("Cannot create the folder " + target.target.parent_path().string() + ": "
                                 + ec.message());

    // The job's own thread grants the blocks, so it alone sets the pace and
    // handles each song's end before another block is rendered.
    auto ownedClock = std::make_unique<engine::ManualClock>();
    engine::ManualClock& clock = *ownedClock;
    engine::SoundCard card(std::move(ownedClock), {settings.soundFont, engine::Synth::kDefaultGain});
    // Normalised targets render at the start-up level, where the card's
    // output stage has headroom, and get their loudness afterwards.
    card.setMidiLevel(midiLevelWord(settings.loudnessLufs ? 50 : settings.level));

    auto recorder = makeRecorder(card, settings);
    std::unique_ptr<media::SequencerDevice> song;
    recorder->record();
    for (std::size_t i = 0; i < target.sources.size(); ++i) {
        recorder->pause();
        song.reset(); // the previous song leaves the card's sequencer first
        song = std::make_unique<media::SequencerDevice>(card, QString::fromStdString(target.sources[i].string()));
        std::atomic<bool> ended{false};
        song->setFinishedHandler([&ended](bool) { ended = true; });
        recorder->resume();
        song->play();

        auto& sequencer = card.sequencer();
        while (!ended) {
            clock.advanceBlocks(safeBlocks(sequencer));
            if (!ended && sequencer.state() != engine::Sequencer::State::Playing)
                throw std::runtime_error(target.sources[i].string() + ": stopped before its end");
            if (progress)
                progress({i, target.sources.size(), song->position(), song->length()});
        }
        song->setFinishedHandler(nullptr);
    }
    return recorder->finish(target.target);
}

}
