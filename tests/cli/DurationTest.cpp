/*
 * Runs a table of texts through parseDuration and compares each result with the expected count of
 * microseconds, or with nullopt where the text must be refused.
 */
#include "cli/Duration.h"

#include <gtest/gtest.h>

namespace velmora::cli {
namespace {

TEST(Duration, ReadsUnitsClockTimesAndSecondsAndRefusesTheRest)
{
    const struct {
        const char* text;
        // In microseconds: 2.5m is 2.5 * 60 * 1'000'000 = 150'000'000. A length of zero counts as
        // refused, so "0" and "0m" expect nullopt.
        std::optional<std::int64_t> us;
    } cases[] = {
        {"90s", 90'000'000},        {"20m", 1'200'000'000}, {"1h", 3'600'000'000},  {"1h30m", 5'400'000'000},
        {"1h0m30s", 3'630'000'000}, {"2.5m", 150'000'000},  {" 45 ", 45'000'000},   {"1:30:00", 5'400'000'000},
        {"4:05", 245'000'000},      {"0:00.5", 500'000},    {"", std::nullopt},     {"0", std::nullopt},
        {"0m", std::nullopt},       {"-5m", std::nullopt},  {"soon", std::nullopt}, {"m", std::nullopt},
        {"30m1h", std::nullopt},  // units largest first
        {"1h1h", std::nullopt},     {"5x", std::nullopt},   {"1:60", std::nullopt}, {"1:2:3:4", std::nullopt},
        {"1e99h", std::nullopt},    {"nan", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDuration(c.text), c.us) << '"' << c.text << '"';
}

}
}
