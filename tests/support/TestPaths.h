#pragma once

#include <filesystem>

namespace velmora::test {

// The repository's real and broken MIDI files (tests/midi: real/,
// malformed/), by their path below that folder.
std::filesystem::path midiDir();
std::filesystem::path midiFile(const std::string& relative);

// A fresh, empty folder for one test; removed when the process ends.
std::filesystem::path scratchDir();

}
