#pragma once

// Defaults that the window, the converter and the tests share, decided here
// once. (The SoundFont a card loads when none is named is decided by
// engine::soundFontCandidates.)

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace velmora::render {

// The "Record Volume" level, 0..255, that the window starts at and the
// converter plays at: where a typical file comes out at a comfortable
// loudness (about -18 LUFS with FluidR3).
inline constexpr int kStartLevel = 50;

// The integrated loudness a normalised target is brought to, and the true
// peak that no target's decoded sound goes above.
inline constexpr double kDefaultLoudnessLufs = -16.0;
inline constexpr double kTruePeakCeilingDbtp = -1.0;

// Between the source and the target of a conversion list's line, as the
// window shows it and list files hold it.
inline constexpr std::string_view kListSeparator = " -> ";

// The card's MIDI output level for a "Record Volume" level 0..255, as the
// window's volume control sets it: both channels at level x 256.
inline constexpr std::uint32_t midiLevelWord(int level)
{
    return static_cast<std::uint32_t>(std::clamp(level, 0, 255)) * 0x01000100u;
}

}
