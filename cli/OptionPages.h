#pragma once

// The manual's OPTIONS and the bash completion, made from the table of
// options when the program is built (velmora-convert-pages), so that
// neither can fall behind the program.

#include <string>

namespace velmora::cli {

// The line of the manual page's source that the options take the place of.
inline constexpr const char* kManualOptionsMarker = ".\\\" OPTIONS-FROM-THE-TABLE";

// One .TP paragraph per option and per named value, in roff.
std::string manualOptions();

// The whole completion script for bash.
std::string bashCompletion();

}
