#pragma once

// Renders one target: its songs, one after another, each with its tail, on
// a sound card of its own that renders as fast as the recorder takes the
// frames, recorded into an encoder and written atomically. The same
// commands as the window's run (record; per song pause, open, resume, play
// to its end; stop and save), so the bytes are those of a real-time run.
// Several renders may run at once on different threads.

#include "codec/WaveFormat.h"
#include "engine/PerChannelSynth.h"
#include "engine/Synth.h"
#include "midi/arrange/Arrangement.h"
#include "render/CompanionFiles.h"
#include "render/Defaults.h"
#include "render/LoadedSong.h"
#include "render/NoteRows.h"
#include "render/TargetRecorder.h"
#include "render/TargetReport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::engine {
class SoundCard;
}

namespace velmora::render {

struct RenderSettings {
    // Empty: the card's default (engine::soundFontCandidates).
    std::filesystem::path soundFont;
    codec::WaveFormat format;
    // The "Record Volume" level the card plays at, 0..255.
    int level = kStartLevel;
    // A song longer than this (to its end, without its tail) is refused
    // before anything is rendered.
    std::optional<std::int64_t> maxSongUs;
    // Beside the target, one file per MIDI channel that plays, rendered in
    // the same pass (see StemRecorder).
    bool stems = false;
    // How every song plays: looped, transposed, faster, trimmed.
    midi::Arrangement arrangement;
    // The synthesizer's reverb and chorus levels.
    engine::EffectLevels effects;
    // Threads the synthesizer renders its voices on: more than one only
    // where cores would otherwise sit idle.
    int synthThreads = 1;
    // Whether the card's output stage limits the mix, as the window's card
    // does; off for a recorder that limits the target itself once its gain
    // is known (LevelledRecorder).
    bool cardLimits = true;
    // Beside the target, TARGET.notes.csv: its notes as they sound (NoteRows.h).
    bool notes = false;
    // Where the stems and notes go instead, and how the stems are named.
    CompanionFiles companions{};
    // The engine that renders.
    engine::SynthKind synth = engine::kDefaultSynth;
    // Each MIDI channel's own SoundFont and gain; nothing: all play from
    // `soundFont`, as they are.
    std::optional<engine::ChannelVoices> channelVoices{};
    // The seed the choices were made with, for the report.
    std::optional<std::uint64_t> seed{};
};

using ProgressHandler = std::function<void(const TargetProgress&)>;
// Called once every song has played, before the target is written, with
// the songs as they played and where each played in the target (frames at
// `cardRate`).
using SongsPlayedHandler =
    std::function<void(const std::vector<SongFile>& songs, const std::vector<SongPlacement>& placements, int cardRate)>;
// Makes what records the card toward the target, whose songs are given;
// by default a PlainRecorder in the settings' format.
using RecorderFactory =
    std::function<std::unique_ptr<TargetRecorder>(engine::SoundCard&, const std::vector<SongFile>&)>;

// Blocking. Throws std::exception whose message names the file at fault and
// the reason (a MIDI file that cannot be read, a target that cannot be
// written, no SoundFont); nothing is written then. Those two are refused
// before anything is rendered. `progress` is called
// every 100 ms or so from the calling thread.
TargetReport renderTarget(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& target,
                          const RenderSettings& settings, const RecorderFactory& makeRecorder = {},
                          const ProgressHandler& progress = {}, const SongsPlayedHandler& songsPlayed = {});

// Called once every song has played, before the target is written, with
// where each song played in it (at the card's rate).
using PlayedHandler = std::function<void(const std::vector<SongPlacement>&)>;

// The same with songs already read, on a card the caller made (on a
// FastClock, whose holds keep it still between songs) and with the
// caller's recorder.
TargetReport renderTarget(engine::SoundCard& card, const std::vector<SongFile>& songs,
                          const std::filesystem::path& target, TargetRecorder& recorder,
                          const ProgressHandler& progress = {}, const PlayedHandler& played = {});

// A song longer than a run allows.
class SongTooLongError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws SongTooLongError naming the file and both lengths when `song` is
// longer than `maxSongUs`.
void requireLength(const midi::SongInfo& song, const std::filesystem::path& file,
                   std::optional<std::int64_t> maxSongUs);

// Reads every song of a target, arranged, so a file that cannot be played
// fails the target before any of it is rendered. Throws std::exception
// naming the file: one that cannot be read, has no notes, cannot be played
// as `arrangement` asks, or is longer (arranged) than `maxSongUs`.
std::vector<SongFile> readSongFiles(const std::vector<std::filesystem::path>& sources,
                                    std::optional<std::int64_t> maxSongUs = {},
                                    const midi::Arrangement& arrangement = {});

}
