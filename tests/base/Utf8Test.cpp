// What counts as UTF-8 where the tree reads text: MIDI text kept as it is
// or read as Windows-1252, and JSON strings with U+FFFD for what is not.

#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::base::test {
namespace {

struct Case {
    const char* what;
    std::string text;
    std::size_t firstLength;  // utf8CharacterLength(text, 0)
    bool valid;
};

TEST(Utf8, TellsCharactersFromOverlongFormsSurrogatesAndWhatIsCutShort)
{
    const Case cases[] = {
        {"ASCII", "a", 1, true},
        {"two bytes", "\xC3\xA9", 2, true},
        {"three bytes", "\xE2\x82\xAC", 3, true},
        {"four bytes", "\xF0\x9F\x8E\xB5", 4, true},
        {"the last code point", "\xF4\x8F\xBF\xBF", 4, true},
        {"past Unicode", "\xF4\x90\x80\x80", 0, false},
        {"overlong two bytes", "\xC0\xAF", 0, false},
        {"overlong three bytes", "\xE0\x80\xAF", 0, false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", 0, false},
        {"a surrogate", "\xED\xA0\x80", 0, false},
        {"cut short", "\xE2\x82", 0, false},
        {"a lone continuation byte", "\x80", 0, false},
        {"a Windows-1252 byte", "caf\xE9", 1, false},
        {"a lead byte beyond F4", "\xF5\x80\x80\x80", 0, false},
        {"empty", "", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8CharacterLength(c.text, 0), c.firstLength);
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
    }
    EXPECT_EQ(utf8CharacterLength("a\xC3\xA9", 1), 2u) << "a character after the first";
}

}
}
