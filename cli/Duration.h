#pragma once

// Lengths as a user writes them on the command line: "90s", "20m", "1h",
// "1h30m", "2.5m", "1:30:00", "4:05", or a plain number of seconds.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::cli {

// Microseconds; nothing for text that is no length, or for none at all.
std::optional<std::int64_t> parseDuration(std::string_view text);

}
