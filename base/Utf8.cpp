/*
 * Decodes one character at a time to check it, and validates a text by stepping from character to
 * character until one fails.
 */
#include "base/Utf8.h"

#include <cstdint>

namespace velmora::base {

std::size_t utf8CharacterLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    if (i >= text.size())
        return 0;
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    std::uint32_t least = 0;  // the smallest code of that length: below it is overlong
    if (lead < 0x80)
        return 1;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    // Keeps the lead's payload bits. For E2 82 AC the mask is 0x0F, and code goes 0x2, 0x82,
    // 0x20AC.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // The lead alone does not settle this: E0 80 80 has a valid lead but decodes to 0, below
    // 0x800.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharacterLength(text, i);
        // A length of 0 must end the loop, as i would not advance.
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

}
