#pragma once

// What velmora-convert --help prints: the usage, then every option of the
// table of options under its heading.

#include <string>

namespace velmora::cli {

std::string helpText();

}
