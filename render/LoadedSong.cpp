#include "render/LoadedSong.h"

#include "platform/midi/MidiFile.h"

#include <memory>

namespace velmora::render {

LoadedSong::LoadedSong(engine::SoundCard& card, const std::filesystem::path& file) : card_(card)
{
    card.requireSoundFont();
    auto song = std::make_shared<const midi::Song>(midi::readMidiFile(file));
    midi::requireNotes(*song, file.string());
    info_ = {song->title, song->copyright};
    card.sequencer().load(std::move(song));
}

LoadedSong::~LoadedSong()
{
    auto& sequencer = card_.sequencer();
    sequencer.setEndHandler(nullptr);
    sequencer.load(nullptr);
}

void LoadedSong::setEndHandler(EndHandler handler)
{
    if (!handler) {
        card_.sequencer().setEndHandler(nullptr);
        return;
    }
    card_.sequencer().setEndHandler([this, handler = std::move(handler)] { handler(card_.holdRendering()); });
}

}
