/*
 * Checks how SplitAt cuts a string in two at a delimiter, mostly through a table of rows run by
 * one parameterized body. The rows pin down that a missing delimiter leaves the whole text on the
 * left and nothing on the right. They also show that ignoring case returns both halves in upper
 * case: "abc X def" cut at " x " gives "ABC" and "DEF".
 */
#include "strings/StrRout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace velmora {
namespace {

struct SplitCase {
    const char* s;
    const char* delim;
    bool caseSensitive;
    // Chooses the last match instead of the first: "a -> b -> c" gives "a -> b" and "c" when set,
    // "a" and "b -> c" when not.
    bool fromRight;
    const char* left;
    const char* right;
};

// GoogleTest finds this by argument-dependent lookup and shows it for a row in place of the
// struct's raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << '"' << c.s << "\" at \"" << c.delim << '"' << (c.caseSensitive ? "" : " ignoring case")
        << (c.fromRight ? " from the right" : "");
}

class SplitAtTest : public ::testing::TestWithParam<SplitCase> { };

TEST_P(SplitAtTest, CutsAsDescribed)
{
    const auto& c = GetParam();
    // Starting from non-empty text proves that SplitAt overwrites both outputs, even where a half
    // must come out empty.
    std::string left = "stale", right = "stale";
    SplitAt(c.s, c.delim, left, right, c.caseSensitive, c.fromRight);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitAtTest,
    ::testing::Values(
        // s, delim, case-sensitive, from right -> left, right
        SplitCase{"a -> b", " -> ", true, false, "a", "b"},
        SplitCase{"a -> b -> c", " -> ", true, false, "a", "b -> c"},
        SplitCase{"a -> b -> c", " -> ", true, true, "a -> b", "c"}, SplitCase{"a -> ", " -> ", true, false, "a", ""},
        SplitCase{" -> b", " -> ", true, false, "", "b"}, SplitCase{" -> b", " -> ", true, true, "", "b"},
        SplitCase{"no separator", " -> ", true, false, "no separator", ""},
        SplitCase{"no separator", " -> ", true, true, "no separator", ""},
        SplitCase{"abc X def", " x ", false, false, "ABC", "DEF"},
        SplitCase{"abc X def", " x ", true, false, "abc X def", ""},
        SplitCase{"abc x def", " x ", false, true, "ABC", "DEF"}, SplitCase{"a -> b", "", true, false, "a -> b", ""},
        // From the right an empty delimiter matches at the last character, which
        // then stands alone on the right.
        SplitCase{"a -> b", "", true, true, "a -> ", "b"}, SplitCase{"", " -> ", true, false, "", ""},
        SplitCase{"", " -> ", true, true, "", ""},
        // A delimiter that would run past the end never matches there.
        SplitCase{"ab-", "--", true, true, "ab-", ""}, SplitCase{"aaa", "aa", true, true, "a", ""},
        // Bytes beyond ASCII (UTF-8 paths) pass through unchanged.
        SplitCase{"/home/Пётр/песня.mid -> /tmp/a b.mp3", " -> ", true, false, "/home/Пётр/песня.mid",
                  "/tmp/a b.mp3"}));

TEST(SplitAt, CallerMayPassTheSameVariableAsSourceAndRight)
{
    std::string s = "a -> b", left;
    // s is both source and right half, so an output written before the source is fully used would
    // spoil the result.
    SplitAt(s, " -> ", left, s, true, false);
    EXPECT_EQ(left, "a");
    EXPECT_EQ(s, "b");
}

}
}
