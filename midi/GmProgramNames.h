#pragma once

#include <string_view>

namespace velmora::midi {

// The General MIDI name of program 0..127 ("Acoustic Grand Piano"); empty
// outside that range.
std::string_view gmProgramName(int program);

// The General MIDI family of program 0..127, eight programs each ("Piano"
// for 0-7, "Chromatic Percussion", "Organ"... "Sound Effects" for
// 120-127); empty outside that range.
std::string_view gmFamilyName(int program);

}
