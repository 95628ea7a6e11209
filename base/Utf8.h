#pragma once

// UTF-8 as the tree reads it: overlong forms, surrogates and values past
// Unicode are not UTF-8.

#include <cstddef>
#include <string_view>

namespace velmora::base {

// The length of the valid UTF-8 character at byte `i` of `text` (1 for
// ASCII), or 0 when none starts there.
std::size_t utf8CharacterLength(std::string_view text, std::size_t i);

// Whether the whole of `text` is UTF-8.
bool isValidUtf8(std::string_view text);

}
