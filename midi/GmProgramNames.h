#pragma once

#include <string_view>

namespace velmora::midi {

// The General MIDI name of program 0..127 ("Acoustic Grand Piano"); empty
// outside that range.
std::string_view gmProgramName(int program);

}
