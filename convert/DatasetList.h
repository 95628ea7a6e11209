#pragma once

// The tracks of a data set: one per MIDI file, from a list file (a source
// a line, blank lines and lines starting with '#' ignored; "source -> NAME"
// names its track folder) or from the command line. Each track is a folder
// of the data set named after its source's file name without the
// extension. Names are given over the whole list, in its order, before it
// is cut into shards: a name a line before took gets "-2", "-3"... (the
// first free), so every process that reads the same list names every
// track alike, whatever its shard, and lines added at the end rename none.

#include "convert/ConversionList.h"
#include "convert/Shard.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::convert {

// One source as the list or the command line writes it: a view of text
// the caller keeps while the tracks are made.
struct DatasetLine {
    std::string_view text;
    int line = 0;  // its line in the list (0 on the command line)
};

// The tracks of `shard`: each target is the track's folder in `dataset`
// (listedTarget its name, what shards are cut by), with its one source; a
// track whose name was taken before carries a warning of kind "name-clash".
// Relative sources are taken from `baseDir`. The problems name the lines
// that give no usable track (a NAME that is no plain folder name).
ConversionList datasetTracks(const std::vector<DatasetLine>& lines, const std::string& listName,
                             const std::filesystem::path& baseDir, const std::filesystem::path& dataset,
                             const Shard& shard = {});

// The same from a list file ("-": standard input, relative paths from the
// current folder). Throws ListError naming the file when it cannot be read.
ConversionList readDatasetList(const std::filesystem::path& listFile, const std::filesystem::path& dataset,
                               const Shard& shard = {});

// What is wrong with `name` as a track folder's name, or nothing: empty,
// "." or "..", a slash, or a leading dot (the data set's own hidden files).
std::string trackNameFault(const std::string& name);

}
