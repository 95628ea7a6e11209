#pragma once

// How a song is played besides as written: its loop played a number of
// times and faded out, transposed, faster or slower, without the silence
// before its first note. Applied to the song's events before it plays, so
// the sequencer, lengths, progress and chapters all follow it.

#include "midi/MidiFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::midi {

struct Arrangement {
    // Times the loop section plays in all, 0 for playing the song as
    // written; then the loop goes on fading out over fadeUs, and the song
    // ends there without a tail. A song whose file marks no loop plays
    // once (SongInfo::loopsMissing).
    int loops = 0;
    std::int64_t fadeUs = 8'000'000;
    // Semitones, channel 10 (drums) left alone; notes shifted off the
    // keyboard are dropped.
    int transpose = 0;
    // Speed factor: 2 plays twice as fast, in half the time.
    double tempo = 1.0;
    // Leaves out the silence before the first note-on.
    bool trimStart = false;

    bool plain() const { return loops == 0 && transpose == 0 && tempo == 1.0 && !trimStart; }
};

inline constexpr int kMinLoops = 1, kMaxLoops = 100;
inline constexpr std::int64_t kMaxFadeUs = 60'000'000;
inline constexpr int kMaxTranspose = 24;
inline constexpr double kMinTempo = 0.25, kMaxTempo = 4.0;

// A looped song holds at most this many events (five bytes each).
inline constexpr std::size_t kMaxArrangedEvents = std::size_t{1} << 24;

// What the song's length, loop and end become, without the events: for
// lists and plans. Throws MidiFileError starting with `name` when the song
// cannot be played so: a loop without length, a looped song longer than 24
// hours.
SongInfo arrangeInfo(SongInfo song, const Arrangement& arrangement, const std::string& name);

// The song as the arrangement plays it. Every note sounding at a jump back
// to the loop's start is released there, pedals lifted, and the state at
// the loop's start put back (LoopRestore.h) before the loop plays again.
// Released, not cut: it dies away naturally under the loop's first notes.
// Not carried on: a note whose note-off lies at or past the loop's end
// would never get one, and one struck again at the start would double.
// Throws as arrangeInfo, and when the looped song would hold more than
// kMaxArrangedEvents events.
Song arrange(const Song& song, const Arrangement& arrangement, const std::string& name);

}
