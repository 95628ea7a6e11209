/*
 * Turns a length typed by a user into whole microseconds. The entry point trims spaces, then lets
 * a colon or a unit letter decide which of three readers gets the text. The readers work in
 * seconds and give nothing for text they cannot use; the range check and the rounding follow in
 * one place.
 */
#include "cli/Duration.h"

#include <charconv>
#include <cmath>
#include <string>

namespace velmora::cli {

namespace {

constexpr double kMaxSeconds = 1e9;  // about 31 years: anything longer is a mistake

std::optional<std::int64_t> microseconds(double seconds)
{
    // Negated so that NaN fails as well; zero is refused too. The upper bound keeps the product at
    // 1e15 or less, well inside 64 bits.
    if (!(seconds > 0) || seconds > kMaxSeconds)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}

// A non-negative decimal number that uses all of `text`.
std::optional<double> number(std::string_view text)
{
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, and it also reads "inf" and "nan",
    // hence the two further checks.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "h:mm:ss" or "m:ss": minutes and seconds under 60 after the first field.
std::optional<double> clock(std::string_view text)
{
    double total = 0;
    int fields = 0;
    while (true) {
        const auto colon = text.find(':');
        const auto field = number(text.substr(0, colon));
        if (!field || (fields > 0 && *field >= 60))
            return std::nullopt;
        // "1:30:00" gives 1, then 90, then 5400 seconds.
        total = total * 60 + *field;
        ++fields;
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    return fields <= 3 ? std::optional<double>(total) : std::nullopt;
}

// "1h30m", "20m", "90s", "2.5h": numbers with units, largest first.
std::optional<double> withUnits(std::string_view text)
{
    double total = 0;
    // One above the hour's rank, so that any unit may come first. "1h30m" passes; "30m1h" and
    // "1h1h" do not.
    int lastUnit = 4;
    while (!text.empty()) {
        const auto unitAt = text.find_first_of("hms");
        if (unitAt == std::string_view::npos || unitAt == 0)
            return std::nullopt;
        const auto value = number(text.substr(0, unitAt));
        const int unit = text[unitAt] == 'h' ? 3 : text[unitAt] == 'm' ? 2 : 1;
        if (!value || unit >= lastUnit)
            return std::nullopt;
        total += *value * (unit == 3 ? 3600 : unit == 2 ? 60 : 1);
        lastUnit = unit;
        text.remove_prefix(unitAt + 1);
    }
    return total;
}

}

std::optional<std::int64_t> parseDuration(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::optional<double> seconds;
    // The colon is looked for first, so "1:30m" goes to clock and fails on its "30m" field.
    if (text.find(':') != std::string_view::npos)
        seconds = clock(text);
    else if (text.find_first_of("hms") != std::string_view::npos)
        seconds = withUnits(text);
    else
        seconds = number(text);
    return seconds ? microseconds(*seconds) : std::nullopt;
}

}
