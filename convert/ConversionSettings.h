#pragma once

#include "platform/codec/WaveFormat.h"
#include "render/Defaults.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmora::convert {

// How every target of one run is converted.
struct ConversionSettings {
    // The format every target is written in (an entry of the format table).
    codec::WaveFormat format;
    // Empty: the card's default SoundFont.
    std::filesystem::path soundFont;
    // The window's "Record Volume" level, 0..255; used when loudness is off.
    int level = render::kStartLevel;
    // Integrated loudness every target is brought to (LUFS); none: the level
    // alone sets the loudness, as in the window.
    std::optional<double> loudnessLufs = -16.0;
    // A song longer than this is refused before anything is rendered.
    std::optional<std::int64_t> maxSongUs;
};

}
