#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

namespace velmora::bench {

// Converts each MIDI file on its own into <outDir>/<name>.mp3 in template
// format 1..4, the way a list run does: the sequencer plays the file while
// the wave-audio device records the card's mix, then the recording is saved.
// The card renders at `cardRate`, or when 0 at the rate a converting card
// uses for the format (engine::conversionCardRate).
// Prints the SoundFont load once, then per file
//   convert format=F file=NAME audio_s=A cpu_s=C wall_s=W
// with CPU of the whole process (render and encoder threads) from opening
// the file to the saved MP3. Main thread; throws on any fault.
void runConvertBench(int format, int cardRate, const std::vector<std::filesystem::path>& midiFiles,
                     const std::filesystem::path& outDir, std::ostream& out);

}
