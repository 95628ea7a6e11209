#pragma once

// Standard MIDI File reader: turns a file into one time-ordered list of the
// events the synthesizer must hear, with times from the file's tempo map.

#include "platform/midi/Event.h"
#include "platform/midi/EventList.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::midi {

// System exclusive messages a song may hold: what Event can index. Music
// needs a few hundred; a file with more is refused.
inline constexpr std::size_t kMaxSysexMessages = std::size_t{1} << 18;

struct Song {
    EventList events;                               // sorted by time; file order kept at equal times
    std::vector<std::vector<std::uint8_t>> sysex;   // payloads without the leading F0 and trailing F7
    std::int64_t lengthUs = 0;                      // time of the last event of any kind (meta events included)
    // UTF-8. The title is the first track's name, else the first text event
    // of any track, else empty (readMidiFile then uses the file name); the
    // copyright is the first copyright notice. Text that is not valid UTF-8
    // is read as Windows-1252, which most files of that kind were written in.
    std::string title;
    std::string copyright;
};

// Songs whose last event comes later than this are refused: a longer one
// is a damaged or hostile file, and converting it would not end.
inline constexpr std::int64_t kMaxSongLengthUs = std::int64_t{24} * 60 * 60 * 1'000'000;

// The message names the file and the fault, ready to show to a user.
class MidiFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a Standard MIDI File (format 0, 1 or 2, optionally inside a RIFF
// RMID wrapper). Damage that careful readers get past is tolerated: unknown
// chunks, trailing junk, a truncated last track, running status after meta
// and sysex events, data bytes above 0x7F (masked), stray system common and
// real-time bytes (skipped), chunk sizes and a track count that disagree
// with the chunks. Anything else throws MidiFileError.
// `name` is only used in error messages, which start with it.
// Pure, no global state; holds nothing beyond the song's five bytes an
// event and a little per track (with the file's bytes, under 4 times the
// file for events of two bytes, the densest there are); any thread.
Song parseMidiFile(std::span<const std::uint8_t> bytes, const std::string& name);

// MIDI text as UTF-8: unchanged when it is valid UTF-8, else decoded as
// Windows-1252 (its five unassigned bytes as the Latin-1 control codes).
std::string decodeMidiText(std::string_view bytes);

// Reads the file at `path` and parses it; the messages start with the path.
// A song without a title gets the file's name without its extension.
// Refuses files larger than 64 MiB. Any thread.
Song readMidiFile(const std::filesystem::path& path);

// Throws MidiFileError "<name>: no notes to play" unless the song sounds a
// note (a note-on with a velocity above 0): an empty song would record
// silence and look like success.
void requireNotes(const Song& song, const std::string& name);

}
