#pragma once

// Where the reader got past damage to a file, and where a song was cut short.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::midi {

// One place where the reader recovered from damage.
struct Damage {
    enum class Kind : std::uint8_t {
        StrayStatus,    // a system common or real-time byte where an event starts: skipped
        DataByte,       // a data byte with its top bit set: masked to 7 bits, except that
                        // a control change holding one is left out (the controller keeps its value)
        Length,         // a header or chunk length that does not fit the file: the chunks decide
        CutShort,       // the file ends inside a track: what arrived is kept
        RunningStatus,  // running status resumed after a meta or sysex event: resumed
    };
    Kind kind = Kind::StrayStatus;
    std::uint8_t byte = 0;       // the damaged byte, for StrayStatus and DataByte
    std::size_t fileOffset = 0;  // where in the file
    std::int64_t timeUs = 0;     // song time the reading had reached there
    friend bool operator==(const Damage&, const Damage&) = default;
};

// "an undefined status byte F5 at byte 1234", for messages.
std::string describe(const Damage& damage);

// Why a song ends before its End-of-Track.
struct SongCut {
    enum class Reason : std::uint8_t {
        // End-of-Track came long after the last sound: the silence between
        // them is left out.
        LateEndOfTrack,
        // Past a point where the reader recovered from damage, notes came
        // at most every now and then, or not at all for minutes: what the
        // reading made of the damaged bytes is left out.
        Damage,
    };
    Reason reason = Reason::LateEndOfTrack;
    std::int64_t endOfTrackUs = 0;  // where the file's End-of-Track would have ended the song
    std::int64_t lengthUs = 0;      // where it ends now: its last sound (Song::lengthUs)
    std::optional<Damage> damage;   // for Reason::Damage: the recovery the cut follows
    friend bool operator==(const SongCut&, const SongCut&) = default;
};

// For a report: "the song ends at its last sound, 4:31, instead of 1:27:18
// where its End-of-Track comes", or for damage "the song ends at 1:40, its
// last sound before notes stop coming regularly, instead of 1:23:32".
std::string describe(const SongCut& cut);

// "m:ss" below an hour, else "h:mm:ss", in whole seconds (rounded down, as
// a player counts them).
std::string formatDuration(std::int64_t us);

}
