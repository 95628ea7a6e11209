#pragma once

// A MIDI file loaded on a card's sequencer, ready to play: read, checked
// for notes, and loaded (which resets the synthesizer). Unloads itself when
// it goes. One song at a time per card.

#include "engine/SoundCard.h"
#include "midi/MidiFile.h"
#include "midi/arrange/Arrangement.h"
#include "render/TargetReport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::render {

// The song as its file names it (UTF-8), and what a user should hear
// about it (damage the reader got past, a silence cut off).
struct SongInfo {
    std::string title;
    std::string copyright;
    std::vector<Warning> warnings;
};

// A MIDI file read and checked, not yet on any card.
struct SongFile {
    std::filesystem::path file;
    std::shared_ptr<const midi::Song> song;
};

// Throws std::exception whose message names the file and the fault: a file
// that cannot be read, a song without notes, one that cannot be played as
// `arrangement` asks (a loop without length).
SongFile readSongFile(const std::filesystem::path& file, const midi::Arrangement& arrangement = {});

class LoadedSong {
public:
    // Throws std::exception whose message names the fault: no SoundFont, or
    // (for a file) a file that cannot be read or a song without notes.
    LoadedSong(engine::SoundCard& card, const std::filesystem::path& file);
    LoadedSong(engine::SoundCard& card, SongFile song);
    ~LoadedSong();
    LoadedSong(const LoadedSong&) = delete;
    LoadedSong& operator=(const LoadedSong&) = delete;

    const SongInfo& info() const { return info_; }

    // Called on the render thread once a play reaches the song's end, tail
    // included, with the card held still until the hold is released: what
    // the handler's owner does next is recorded right after the song.
    // nullptr removes it; set it before play().
    using EndHandler = std::function<void(engine::SoundCard::RenderHold hold)>;
    void setEndHandler(EndHandler handler);

    engine::Sequencer& sequencer() { return card_.sequencer(); }

private:
    engine::SoundCard& card_;
    SongInfo info_;
};

}
