#include "render/TargetRender.h"

#include "platform/engine/AudioFormat.h"
#include "platform/engine/Clock.h"
#include "platform/engine/SoundCard.h"
#include "render/LoadedSong.h"
#include "render/PlainRecorder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::render {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

int toMilliseconds(std::int64_t us)
{
    return static_cast<int>((us + 500) / 1000);
}

}

TargetReport renderTarget(engine::SoundCard& card, const std::vector<std::filesystem::path>& sources,
                          const std::filesystem::path& target, TargetRecorder& recorder,
                          const ProgressHandler& progress)
{
    // The card is held still while the commands between two songs run, as
    // the window's handlers run between two blocks of a real-time run: the
    // recording gets the same frames, only sooner.
    std::mutex mutex;
    std::condition_variable endCv;
    bool ended = false;
    engine::SoundCard::RenderHold hold = card.holdRendering();

    std::unique_ptr<LoadedSong> song;
    recorder.record();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        recorder.pause();
        song.reset();  // the previous song leaves the card's sequencer first
        song = std::make_unique<LoadedSong>(card, sources[i]);
        // Render thread: the card is held at the song's end, before another
        // block; the hold is kept until the next song plays.
        song->setEndHandler([&](engine::SoundCard::RenderHold endHold) {
            {
                std::lock_guard lock(mutex);
                hold = std::move(endHold);
                ended = true;
            }
            endCv.notify_all();
        });
        recorder.startSong(song->info().title, song->info().copyright);
        recorder.resume();
        song->sequencer().play();

        std::unique_lock lock(mutex);
        ended = false;
        hold.reset();
        while (!endCv.wait_for(lock, kProgressInterval, [&] { return ended; })) {
            if (progress)
                progress({i, sources.size(), toMilliseconds(song->sequencer().positionUs()),
                          toMilliseconds(song->sequencer().lengthUs())});
        }
        lock.unlock();
        song->setEndHandler(nullptr);
    }
    return recorder.finish(target);
}

TargetReport renderTarget(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& target,
                          const RenderSettings& settings, const RecorderFactory& makeRecorder,
                          const ProgressHandler& progress)
{
    // The card renders at the format's rate (or twice it), which costs less
    // than rendering at 48 kHz and resampling.
    engine::SoundCard card(std::make_unique<engine::FastClock>(),
                           {settings.soundFont, engine::Synth::kDefaultGain,
                            engine::conversionCardRate(settings.format.sampleRate)});
    card.setMidiLevel(midiLevelWord(settings.level));
    const auto recorder = makeRecorder ? makeRecorder(card) : std::make_unique<PlainRecorder>(card, settings.format);
    return renderTarget(card, sources, target, *recorder, progress);
}

}
