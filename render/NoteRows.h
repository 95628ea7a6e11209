#pragma once

// The notes of a target as they sound in its audio: one row per note, from
// the frame at which the sequencer sends its note-on to the frame at which
// the synthesizer is told to release it (its note-off, or the release of a
// pedal that held it, or the end of the song), after loops, tempo, trim and
// joins, in the target's frames. The release, not the end of the sound: the
// note's release stage rings on after it.

#include "midi/MidiFile.h"
#include "render/LoadedSong.h"
#include "render/StemChannels.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::render {

struct NoteRow {
    // The stem file the note is heard in ("01-acoustic-grand-piano.flac"),
    // or the target's own file name when it has no stems.
    std::string stem;
    int channel = 0;      // 1..16
    int program = 0;      // 0..127, as the channel's last program change set it
    int bank = 0;         // 0..127, the channel's last bank select (controller 0)
    bool isDrum = false;  // channel 10, which the synthesizer plays as drums
    int pitch = 0;        // 0..127, as sent (transposed)
    int velocity = 0;     // 1..127
    // At the target's sample rate, from the target's first frame; the
    // offset is never before the onset.
    std::int64_t onsetFrame = 0;
    std::int64_t offsetFrame = 0;
    friend bool operator==(const NoteRow&, const NoteRow&) = default;
};

// Where one song of a target played, in frames at the card's rate: where
// it starts in the target, and where the sequencer stopped sending its
// events and released whatever still sounded (its length, or where its
// silence was cut), counted from the song's start. renderTarget's
// PlayedHandler hands them over once the songs have played.
struct SongPlacement {
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
};

// The rows of one song placed in a target, in the order sortRows gives.
// `stemNames` names each channel's stem file (empty for a channel without
// one, or no names at all: every row then names `targetName`).
std::vector<NoteRow> songNoteRows(const midi::Song& song, const SongPlacement& placement, int cardRate, int targetRate,
                                  const std::vector<std::string>& stemNames, const std::string& targetName);

// How the rows of a target name the stem a note is heard in.
struct NoteStems {
    // Without stems, every row names the target's file.
    bool stems = false;
    StemNaming naming = StemNaming::ByInstrument;
    // After each stem's name: ".flac", the stems' codec's; empty for none.
    std::string extension;
};

// The rows of a whole target, one placement per song, naming the channels'
// stems (stemChannels) as `stems` says.
std::vector<NoteRow> targetNoteRows(const std::vector<SongFile>& songs, const std::vector<SongPlacement>& placements,
                                    int cardRate, int targetRate, const std::filesystem::path& target,
                                    const NoteStems& stems = {});

// By onset frame, then channel, then pitch (then offset frame).
void sortRows(std::vector<NoteRow>& rows);

// The header "stem,channel,program,bank,is_drum,pitch,velocity,onset_s,
// offset_s,onset_frame,offset_frame" and a line per row; seconds are the
// frames over `targetRate`, with 6 decimals. A stem name with a comma, quote
// or line break is quoted as RFC 4180 says.
void writeNoteRowsCsv(std::ostream& out, const std::vector<NoteRow>& rows, int targetRate);

// "TARGET.notes.csv", beside the target.
std::filesystem::path notesFile(const std::filesystem::path& target);

// Writes `file` atomically. Throws std::exception naming it.
void saveNoteRows(const std::filesystem::path& file, const std::vector<NoteRow>& rows, int targetRate);

}
