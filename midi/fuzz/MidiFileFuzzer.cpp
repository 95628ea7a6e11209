// libFuzzer entry for the MIDI file reader: any input must either parse into
// a song that keeps the reader's promises or be refused with MidiFileError.

#include "midi/MidiFile.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::midi;
    try {
        const Song song = parseMidiFile({data, size}, "fuzz.mid");
        if (song.lengthUs < 0 || song.lengthUs > kMaxSongLengthUs)
            std::abort();
        // A cut ends the song at its last sound, before End-of-Track; the
        // reading without events agrees.
        if (song.cut && (song.cut->lengthUs != song.lengthUs || song.cut->endOfTrackUs <= song.lengthUs))
            std::abort();
        const SongInfo info = parseSongInfo({data, size}, "fuzz.mid");
        if (info.lengthUs != song.lengthUs || info.cut != song.cut || info.damage != song.damage)
            std::abort();
        for (const Event& e : song.events) {
            const bool channel = e.status >= 0x80 && e.status <= 0xEF;
            if (e.timeUs < 0 || e.timeUs > song.lengthUs || e.data1 > 0x7F || e.data2 > 0x7F)
                std::abort();
            if (!channel && (e.status != 0xF0 || e.sysex() >= song.sysex.size() || song.sysex[e.sysex()].empty()))
                std::abort();
        }
        if (!std::is_sorted(song.events.begin(), song.events.end(),
                            [](const Event& a, const Event& b) { return a.timeUs < b.timeUs; }))
            std::abort();
    } catch (const MidiFileError&) { }
    return 0;
}
