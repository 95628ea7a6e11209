/*
 * Reads, checks and arranges a MIDI file, then ties its stay on a card's sequencer to one object's
 * lifetime.
 */
#include "render/LoadedSong.h"

#include "midi/MidiFile.h"
#include "render/SongWarnings.h"

#include <memory>

namespace velmora::render {

SongFile readSongFile(const std::filesystem::path& file, const midi::Arrangement& arrangement)
{
    midi::Song song = midi::readMidiFile(file);
    midi::requireNotes(song, file.string());
    if (!arrangement.plain())
        song = midi::arrange(song, arrangement, file.string());
    return {file, std::make_shared<const midi::Song>(std::move(song))};
}

namespace {

// A missing SoundFont is named before anything of the file.
SongFile readSongFileAfterSoundFont(engine::SoundCard& card, const std::filesystem::path& file)
{
    card.requireSoundFont();
    return readSongFile(file);
}

}

LoadedSong::LoadedSong(engine::SoundCard& card, const std::filesystem::path& file)
    : LoadedSong(card, readSongFileAfterSoundFont(card, file))
{ }

LoadedSong::LoadedSong(engine::SoundCard& card, SongFile song) : card_(card)
{
    card.requireSoundFont();
    // Copied out before the load below, which moves the song's pointer away.
    info_ = {song.song->title, song.song->copyright, songWarnings(*song.song, song.file)};
    card.sequencer().load(std::move(song.song));
}

LoadedSong::~LoadedSong()
{
    auto& sequencer = card_.sequencer();
    // The handler captures `this`, so it goes before the object does.
    sequencer.setEndHandler(nullptr);
    sequencer.load(nullptr);
}

void LoadedSong::setEndHandler(EndHandler handler)
{
    // An empty handler is passed on as nullptr: wrapped in the lambda it would look set and throw
    // when called.
    if (!handler) {
        card_.sequencer().setEndHandler(nullptr);
        return;
    }
    card_.sequencer().setEndHandler([this, handler = std::move(handler)] { handler(card_.holdRendering()); });
}

}
