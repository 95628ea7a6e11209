#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

namespace velmora::bench {

// Runs the real window over a list of MIDI files that all go into one
// target (format 1), on the manual clock, then compares the decoded MP3's
// length with the sum of the files' lengths. Prints
//   join files=N sum_ms=S decoded_ms=D extra_ms=E
// Needs a QApplication. Main thread; throws when the run fails.
void runJoinBench(const std::vector<std::filesystem::path>& midiFiles, const std::filesystem::path& target,
                  std::ostream& out);

}
