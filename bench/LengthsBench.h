#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

namespace velmora::bench {

// How many files a second a list of lengths (a dry run's report) can read:
// readSongInfo over `files` for at least `seconds`, and readMidiFile over
// them for comparison. Prints "lengths files=N ..." lines.
void runLengthsBench(const std::vector<std::filesystem::path>& files, double seconds, std::ostream& out);

}
