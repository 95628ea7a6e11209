#pragma once

// The one place velmora-convert prints a message of its own on standard
// error: every failure, a bad command line, and the note of targets
// skipped, each as "velmora-convert: MESSAGE".

#include <string_view>

namespace velmora::cli {

inline constexpr std::string_view kProgramName = "velmora-convert";

void printErrorLine(std::string_view message);

// The message, then where to read how the command line is written.
void printCommandLineError(std::string_view message);

}
