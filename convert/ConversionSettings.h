#pragma once

#include "platform/codec/WaveFormat.h"

#include <filesystem>
#include <optional>

namespace velmora::convert {

// How every target of one run is converted.
struct ConversionSettings {
    // The template wave file of the chosen format, and the format it fixes.
    std::filesystem::path templateFile;
    codec::WaveFormat format;
    // Empty: the card's default SoundFont.
    std::filesystem::path soundFont;
    // The window's "Record Volume" level, 0..255; used when loudness is off.
    int level = 50;
    // Integrated loudness every target is brought to (LUFS); none: the level
    // alone sets the loudness, as in the window.
    std::optional<double> loudnessLufs = -16.0;
};

}
