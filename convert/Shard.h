#pragma once

// Cutting a list into N slices so that N independent processes (on one
// machine or many) together convert every target exactly once, each with
// about the same amount of work.
//
// A target's work is the size of its MIDI files in bytes (what a process
// can learn of every target at the cost of one stat per file). The targets
// are dealt in the list's order: each goes to the first slice, starting at
// one drawn from a hash of its name as the list writes it and going round
// the slices in turn, that stays within a quarter over the mean work dealt
// so far (consistent hashing with bounded loads); if none does, to the least
// loaded slice, the first of those in the same order. Each target takes a
// number of steps that grows with the logarithm of the slice count, so a
// million lines are cut into a hundred thousand slices in a moment. So:
// - every process that reads the same list and sees the same files cuts it
//   alike: the slices depend on nothing else (not the machine, the run or
//   the folder the process started in);
// - lines added at the end of the list never move an earlier target; a line
//   inserted or a MIDI file that changed size may move the targets after it,
//   which `--skip-existing` makes harmless in the next run;
// - no slice gets more than a quarter over the mean work, unless a single
//   target is larger than that by itself.

#include "render/ConversionTarget.h"

#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::convert {

struct Shard {
    int index = 1;  // 1..count
    int count = 1;
};

// "K/N" with 1 <= K <= N; nothing for any other text.
std::optional<Shard> parseShard(const std::string& text);

// The size of a regular file in bytes; 0 for anything else. A relative
// path is taken from `folder` (an open folder's descriptor), by default
// the current one.
std::uint64_t fileBytes(const std::string& path, int folder = AT_FDCWD);

// The work of each target: its MIDI files' sizes in bytes, at least 1 (a
// file that cannot be read fails at once).
std::vector<std::uint64_t> targetWork(const std::vector<render::ConversionTarget>& targets);

// The slice (1..count) a target looks at first.
int preferredSlice(std::string_view listedTarget, int count);

// The slice (1..count) of each target, given the names the list writes and
// their work, in the list's order.
std::vector<int> cutIntoShards(const std::vector<std::string_view>& listedTargets,
                               const std::vector<std::uint64_t>& work, int count);

// The same for a list's targets, with their work read from the disk; every
// target in slice 1 when count is 1, without reading anything.
std::vector<int> cutIntoShards(const std::vector<render::ConversionTarget>& targets, int count);

}
