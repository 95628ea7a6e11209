#include "render/TargetRender.h"

#include "codec/AtomicFileWriter.h"
#include "codec/TargetFormat.h"
#include "engine/AudioFormat.h"
#include "render/Card.h"
#include "render/LoadedSong.h"
#include "render/PlainRecorder.h"
#include "render/SongWarnings.h"
#include "render/StemChannels.h"
#include "render/StemRecorder.h"

#include <chrono>
#include <semaphore>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace velmora::render {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

int toMilliseconds(std::int64_t us)
{
    return static_cast<int>((us + 500) / 1000);
}

// The song's length and the limit it exceeds, as two texts that never read
// the same: whole seconds, or tenths where the seconds are equal, the song
// rounded up and the limit down.
std::pair<std::string, std::string> excessText(std::int64_t songUs, std::int64_t limitUs)
{
    constexpr std::int64_t kSecond = 1'000'000;
    constexpr std::int64_t kTenth = 100'000;
    if (songUs / kSecond != limitUs / kSecond)
        return {midi::formatDuration(songUs), midi::formatDuration(limitUs)};
    const auto withTenths = [](std::int64_t tenths) {
        return midi::formatDuration(tenths * kTenth) + "." + std::to_string(tenths % 10);
    };
    return {withTenths((songUs + kTenth - 1) / kTenth), withTenths(limitUs / kTenth)};
}

}

void requireLength(const midi::SongInfo& song, const std::filesystem::path& file, std::optional<std::int64_t> maxSongUs)
{
    if (!maxSongUs || song.lengthUs <= *maxSongUs)
        return;
    const auto [length, limit] = excessText(song.lengthUs, *maxSongUs);
    throw SongTooLongError(file.string() + ": " + length + " long, longer than the " + limit + " allowed");
}

std::vector<SongFile> readSongFiles(const std::vector<std::filesystem::path>& sources,
                                    std::optional<std::int64_t> maxSongUs, const midi::Arrangement& arrangement)
{
    std::vector<SongFile> songs;
    songs.reserve(sources.size());
    for (const auto& source : sources) {
        songs.push_back(readSongFile(source, arrangement));
        requireLength(*songs.back().song, source, maxSongUs);
    }
    return songs;
}

TargetReport renderTarget(engine::SoundCard& card, const std::vector<SongFile>& songs,
                          const std::filesystem::path& target, TargetRecorder& recorder,
                          const ProgressHandler& progress, const PlayedHandler& played)
{
    card.requireSoundFont();
    // The card is held still while the commands between two songs run, as
    // the window's handlers run between two blocks of a real-time run: the
    // recording gets the same frames, only sooner.
    engine::SoundCard::RenderHold hold = card.holdRendering();
    // Raised by the render thread at a song's end, which neither locks nor
    // allocates: the hold it takes there moves into `endHold`, read here
    // once the semaphore says it is in place.
    std::binary_semaphore ended{0};
    engine::SoundCard::RenderHold endHold;

    std::unique_ptr<LoadedSong> song;
    std::vector<Warning> warnings;
    std::vector<SongPlacement> placements;
    std::int64_t recordedFrames = 0;  // at the card's rate
    recorder.record();
    for (std::size_t i = 0; i < songs.size(); ++i) {
        recorder.pause();
        song.reset();  // the previous song leaves the card's sequencer first
        song = std::make_unique<LoadedSong>(card, songs[i]);
        // Render thread: the card is held at the song's end, before another
        // block; the hold is kept until the next song plays.
        song->setEndHandler([&](engine::SoundCard::RenderHold atTheEnd) {
            endHold = std::move(atTheEnd);
            ended.release();
        });
        recorder.startSong(song->info().title, song->info().copyright);
        warnings.insert(warnings.end(), song->info().warnings.begin(), song->info().warnings.end());
        recorder.resume();
        song->sequencer().play();

        hold.reset();
        while (!ended.try_acquire_for(kProgressInterval)) {
            if (progress)
                progress({i, songs.size(), toMilliseconds(song->sequencer().positionUs()),
                          toMilliseconds(song->sequencer().lengthUs())});
        }
        hold = std::move(endHold);
        song->setEndHandler(nullptr);
        const std::int64_t cutUs = song->sequencer().silenceCutUs();
        if (cutUs >= 0)
            warnings.push_back(silenceCutWarning(*songs[i].song, songs[i].file, cutUs));
        placements.push_back(
            {recordedFrames, engine::framesFromUs(cutUs >= 0 ? cutUs : songs[i].song->lengthUs, card.sampleRate())});
        recordedFrames += song->sequencer().playedFrames();
    }
    if (const std::string failure = card.sampleFailure(); !failure.empty())
        throw std::runtime_error(failure);
    if (played)
        played(placements);
    TargetReport report = recorder.finish(target);
    report.warnings.insert(report.warnings.begin(), warnings.begin(), warnings.end());
    return report;
}

TargetReport renderTarget(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& target,
                          const RenderSettings& settings, const RecorderFactory& makeRecorder,
                          const ProgressHandler& progress, const SongsPlayedHandler& songsPlayed)
{
    // Read first: with stems, the channels that play get effects of their own.
    const auto songs = readSongFiles(sources, settings.maxSongUs, settings.arrangement);
    // A target that cannot be written is refused before its songs are
    // rendered, with the message its save would give.
    codec::requireWritable(target);
    const std::vector<StemChannel> channels = stemChannels(songs, settings.companions.stemNaming);
    // With stems, or channels rendered apart for their gains, the channels
    // that play get effects of their own.
    std::uint16_t playing = 0;
    for (const StemChannel& channel : channels)
        playing |= static_cast<std::uint16_t>(1u << channel.channel);
    // The card renders at the format's rate (cardRateFor), which costs less
    // than rendering at 48 kHz and resampling.
    engine::SoundCard card(std::make_unique<engine::FastClock>(),
                           {.soundFont = settings.soundFont,
                            .gain = engine::SynthEngine::kDefaultGain,
                            .sampleRate = cardRateFor(settings.format.sampleRate),
                            .channelStems = settings.stems,
                            .effects = settings.effects,
                            .stemEffectChannels = playing,
                            .synthThreads = settings.synthThreads,
                            .sampleLoading = engine::SampleLoading::OnDemand,
                            .renderAhead = true,
                            .limitOutput = settings.cardLimits,
                            .synth = settings.synth,
                            .channelVoices = settings.channelVoices});
    card.setMidiLevel(midiLevelWord(settings.level));
    const auto recorder = makeRecorder
        ? makeRecorder(card, songs)
        : std::make_unique<PlainRecorder>(
            card, settings.format,
            settings.stems ? makeStemRecorder(card, settings.format, songs, settings.companions) : nullptr);
    const PlayedHandler played = [&](const std::vector<SongPlacement>& placements) {
        if (settings.notes) {
            // Before the target: a target whose name is there has its notes.
            // Stems numbered as a data set's are named without their codec.
            const bool numbered = settings.companions.stemNaming == StemNaming::Numbered;
            const NoteStems stems{settings.stems, settings.companions.stemNaming,
                                  settings.stems && !numbered ? codec::extensionFor(settings.format.encoding) : ""};
            const auto& file = settings.companions.notesFile;
            saveNoteRows(
                file.empty() ? notesFile(target) : file,
                targetNoteRows(songs, placements, card.sampleRate(), settings.format.sampleRate, target, stems),
                settings.format.sampleRate);
        }
        if (songsPlayed)
            songsPlayed(songs, placements, card.sampleRate());
    };
    TargetReport report = renderTarget(card, songs, target, *recorder, progress, played);
    report.seed = settings.seed;
    const auto absolute = [](const std::filesystem::path& file) {
        return std::filesystem::absolute(file).lexically_normal();
    };
    const auto cardFont = absolute(card.soundFont());
    std::set<std::filesystem::path> fonts;
    for (const StemChannel& channel : channels) {
        ChannelChoice choice{.channel = channel.channel + 1, .soundFont = cardFont};
        if (const auto& voices = settings.channelVoices) {
            if (!voices->soundFonts[channel.channel].empty())
                choice.soundFont = absolute(voices->soundFonts[channel.channel]);
            choice.gainDb = voices->gainDb[channel.channel];
        }
        fonts.insert(choice.soundFont);
        report.stemChoices.push_back(choice);
    }
    if (fonts.size() <= 1)
        report.soundFont = fonts.empty() ? cardFont : *fonts.begin();
    return report;
}

}
