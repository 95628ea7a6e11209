#pragma once

// Reads a conversion list file: lines "source -> target" as the window's
// list shows them. Consecutive lines with the same target are joined into
// one target; blank lines and lines starting with '#' are ignored. Relative
// paths are taken relative to the list file's folder.

#include "convert/Shard.h"
#include "render/ConversionTarget.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::convert {

// The list file cannot be read at all.
class ListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ConversionList {
    std::vector<render::ConversionTarget> targets;
    // Lines that name no target, or a target whose lines are not consecutive
    // (both runs of it are left out): "list.txt:12: <reason>".
    std::vector<std::string> problems;
};

// Throws ListError naming the file when it cannot be read. "-" reads
// standard input, with relative paths taken relative to the current folder.
// Only the targets of `shard` are kept (see convert/Shard.h); the problems
// are those of the whole list.
ConversionList readConversionList(const std::filesystem::path& listFile, const Shard& shard = {});

// The same, from text already read; `listName` starts the problem texts and
// `baseDir` resolves relative paths.
ConversionList parseConversionList(const std::string& text, const std::string& listName,
                                   const std::filesystem::path& baseDir, const Shard& shard = {});

}
