#pragma once

// What a user should hear about a song the reader got past damage in, or
// cut short of its End-of-Track, or played once for want of loop points
// when loops were asked for: at most one warning of each kind a song.

#include "midi/MidiFile.h"
#include "render/TargetReport.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::render {

std::vector<Warning> songWarnings(const midi::SongInfo& song, const std::filesystem::path& file);

// For a song whose play the sequencer ended at `cutUs`, its sound having
// died away for good (engine::Sequencer::silenceCutUs).
Warning silenceCutWarning(const midi::SongInfo& song, const std::filesystem::path& file, std::int64_t cutUs);

}
