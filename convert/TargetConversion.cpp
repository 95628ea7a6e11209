#include "convert/TargetConversion.h"

#include "convert/DeviceRecorder.h"
#include "convert/NormalisingRecorder.h"
#include "platform/engine/AudioFormat.h"
#include "platform/engine/Clock.h"
#include "platform/engine/SoundCard.h"
#include "platform/media/SequencerDevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace velmora::convert {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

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

    // The card renders at the format's rate (or twice it), which costs less
    // than rendering at 48 kHz and resampling.
    engine::SoundCard card(std::make_unique<engine::FastClock>(),
                           {settings.soundFont, engine::Synth::kDefaultGain,
                            engine::conversionCardRate(settings.format.sampleRate)});
    // Normalised targets render at the start-up level, where the card's
    // output stage has headroom, and get their loudness afterwards.
    card.setMidiLevel(midiLevelWord(settings.loudnessLufs ? 50 : settings.level));

    // The card is held still while the commands between two songs run, as
    // the window's handlers run between two blocks of a real-time run: the
    // recording gets the same frames, only sooner.
    std::mutex mutex;
    std::condition_variable endCv;
    bool ended = false;
    engine::SoundCard::RenderHold hold = card.holdRendering();

    auto recorder = makeRecorder(card, settings);
    std::unique_ptr<media::SequencerDevice> song;
    recorder->record();
    for (std::size_t i = 0; i < target.sources.size(); ++i) {
        recorder->pause();
        song.reset(); // the previous song leaves the card's sequencer first
        song = std::make_unique<media::SequencerDevice>(card, QString::fromStdString(target.sources[i].string()));
        // Render thread: the device holds the card at the song's end, before
        // another block; the hold is kept until the next song plays.
        song->setFinishedHandler([&](bool, media::MciDevice::RenderHold endHold) {
            {
                std::lock_guard lock(mutex);
                hold = std::move(endHold);
                ended = true;
            }
            endCv.notify_all();
        });
        const media::SongInfo opened = song->song();
        recorder->startSong(opened.title.toStdString(), opened.copyright.toStdString());
        recorder->resume();
        song->play();

        std::unique_lock lock(mutex);
        ended = false;
        hold.reset();
        while (!endCv.wait_for(lock, kProgressInterval, [&] { return ended; })) {
            if (progress)
                progress({i, target.sources.size(), song->position(), song->length()});
        }
        lock.unlock();
        song->setFinishedHandler(nullptr);
    }
    return recorder->finish(target.target);
}

}
