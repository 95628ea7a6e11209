#pragma once

// Where the files that go with a target are written, and what they are
// called: its stems and its notes.

#include <filesystem>

namespace velmora::render {

// How stems are named: by their channel and first instrument, beside a
// target; or numbered from 0 in channel order, as a data set's track
// folder holds them ("S00", "S01"...).
enum class StemNaming { ByInstrument, Numbered };

// Where a target's stems and notes go and how its stems are named. Empty
// paths: beside the target (stemsFolder, notesFile).
struct CompanionFiles {
    StemNaming stemNaming = StemNaming::ByInstrument;
    std::filesystem::path stemsFolder;
    std::filesystem::path notesFile;
};

}
