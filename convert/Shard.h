#pragma once

// Cutting a list into N slices so that N independent processes (on one
// machine or many) together convert every target exactly once. A target's
// slice follows from its name as the list writes it (a 64-bit FNV-1a hash,
// modulo N), so it is the same on every run and every machine, and does not
// change when other lines are added to or removed from the list.

#include <optional>
#include <string>

namespace velmora::convert {

struct Shard {
    int index = 1; // 1..count
    int count = 1;
};

// "K/N" with 1 <= K <= N; nothing for any other text.
std::optional<Shard> parseShard(const std::string& text);

bool inShard(const std::string& listedTarget, const Shard& shard);

}
