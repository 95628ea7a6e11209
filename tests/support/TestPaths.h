#pragma once

#include <filesystem>

namespace velmora::test {

// The folder that holds the real and broken MIDI files shared with the
// project (midi/real, midi/malformed): VELMORA_SHARED_DIR, else the one
// beside the source tree.
std::filesystem::path sharedDir();
std::filesystem::path midiFile(const std::string& relative);

// A fresh, empty folder for one test; removed when the process ends.
std::filesystem::path scratchDir();

}
