#pragma once

// Standard MIDI File reader: turns a file into one time-ordered list of the
// events the synthesizer must hear, with times from the file's tempo map.

#include "midi/Damage.h"
#include "midi/Event.h"
#include "midi/EventList.h"
#include "midi/arrange/LoopMarks.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::midi {

// System exclusive messages a song may hold: what Event can index. Music
// needs a few hundred; a file with more is refused.
inline constexpr std::size_t kMaxSysexMessages = std::size_t{1} << 18;

// The most damage points a song keeps (Song::damage).
inline constexpr std::size_t kMaxSongDamage = 4096;

// What a song is besides its events: all a list of files needs to know.
struct SongInfo {
    // Where the song ends: the time of its last event of any kind (meta
    // events included), unless `cut` says it ends earlier.
    std::int64_t lengthUs = 0;
    // UTF-8. The title is the first track's name, else the first text event
    // of any track, else empty (readMidiFile then uses the file name); the
    // copyright is the first copyright notice. Text that is not valid UTF-8
    // is read as Windows-1252, which most files of that kind were written in.
    std::string title;
    std::string copyright;
    // Whether a note sounds (a note-on with a velocity above 0), and when
    // the first one starts (-1: none).
    bool hasNotes = false;
    std::int64_t firstNoteUs = -1;
    // Where a game's player would loop it, as the file marks it (-1: not
    // marked): see LoopPoints.h.
    LoopMarks loopMarks;

    // Where the reader recovered from damage, in time order; at most
    // kMaxSongDamage of them are kept, and recoveries at the same tick of a
    // track as the one before are kept once. damageCount counts them all.
    std::vector<Damage> damage;
    std::size_t damageCount = 0;

    // Set when the song ends before its End-of-Track, and why: either
    // End-of-Track came more than kLateEndOfTrackUs after the last sound,
    // or notes came sparsely past a place the reader recovered from damage
    // (see SongEnd.h). lengthUs is then the last sound's time, and the song
    // should end kCutTailUs after its sound has died away (the sequencer
    // does), not at once.
    std::optional<SongCut> cut;
    // For the user, when the cut was for damage: names the file, the byte
    // offset and where the song now ends. Empty otherwise; describe(*cut)
    // says what any cut left out.
    std::string warning;

    // Set once the song has been arranged (Arrangement.h) to end hard: its
    // last fadeOutUs (of lengthUs) fade to silence, and it ends at lengthUs
    // without a tail.
    std::optional<std::int64_t> fadeOutUs;
    // Set when loops were asked for and the file marks no loop: it plays once.
    bool loopsMissing = false;
};

struct Song : SongInfo {
    EventList events;                              // sorted by time; file order kept at equal times; none past lengthUs
    std::vector<std::vector<std::uint8_t>> sysex;  // payloads without the leading F0 and trailing F7
};

// Songs whose last event comes later than this are refused: a longer one
// is a damaged or hostile file, and converting it would not end.
inline constexpr std::int64_t kMaxSongLengthUs = std::int64_t{24} * 60 * 60 * 1'000'000;

// The message names the file and the fault, ready to show to a user.
class MidiFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that reads well but plays no note.
class NoNotesError : public MidiFileError {
public:
    using MidiFileError::MidiFileError;
};

// Reads a Standard MIDI File (format 0, 1 or 2, optionally inside a RIFF
// RMID wrapper). Damage that careful readers get past is tolerated and
// recorded in Song::damage: unknown chunks, trailing junk, a truncated last
// track, running status after meta and sysex events, data bytes above 0x7F
// (masked, 0xF8-0xFE included: a file carries no real-time messages inside
// another), stray system common and real-time bytes where an event starts
// (skipped), chunk sizes and a track count that disagree with the chunks.
// Anything else throws MidiFileError.
// `name` is only used in error messages, which start with it.
// Pure, no global state; holds nothing beyond the song's five bytes an
// event and a little per track (with the file's bytes, under 4 times the
// file for events of two bytes, the densest there are); any thread.
Song parseMidiFile(std::span<const std::uint8_t> bytes, const std::string& name);

// The same reading without keeping the events: the length, texts, damage
// and cut a song would have, exactly as parseMidiFile gives them. One pass
// over the tracks; a damaged file takes a second, in time order, holding a
// few bytes a second of song. For lists of files.
SongInfo parseSongInfo(std::span<const std::uint8_t> bytes, const std::string& name);
SongInfo readSongInfo(const std::filesystem::path& path);

// MIDI text as UTF-8: unchanged when it is valid UTF-8, else decoded as
// Windows-1252 (its five unassigned bytes as the Latin-1 control codes).
std::string decodeMidiText(std::string_view bytes);

// The bytes of the file at `path`, as readMidiFile reads them: throws
// MidiFileError naming the file when it cannot be read or is larger than
// 64 MiB.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

// Reads the file at `path` and parses it; the messages start with the path.
// A song without a title gets the file's name without its extension.
// Refuses files larger than 64 MiB. Any thread.
Song readMidiFile(const std::filesystem::path& path);

// Throws MidiFileError "<name>: no notes to play" unless the song sounds a
// note (a note-on with a velocity above 0): an empty song would record
// silence and look like success.
void requireNotes(const Song& song, const std::string& name);

}
