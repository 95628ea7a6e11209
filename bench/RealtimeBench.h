#pragma once

#include <filesystem>
#include <ostream>

namespace velmora::bench {

// The whole program as a user runs it: the real window on a card on the wall
// clock with the system output (the speakers), converting one MIDI file into
// `target` in format 1 for `seconds` of real time, then "Stop and save".
// Prints the CPU of the whole process over the run, and of each of its
// threads by name:
//   realtime audio_s=A cpu_s=C wall_s=W
//   thread name=N cpu_s=C
// Main thread with a QApplication; throws on any fault.
void runRealtimeBench(const std::filesystem::path& midiFile, double seconds, const std::filesystem::path& target,
                      std::ostream& out);

}
