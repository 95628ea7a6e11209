#include "convert/Shard.h"

#include <charconv>
#include <cstdint>

namespace velmora::convert {

namespace {

std::optional<int> parsePositive(const std::string& text)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1)
        return std::nullopt;
    return value;
}

std::uint64_t fnv1a(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}

std::optional<Shard> parseShard(const std::string& text)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const auto index = parsePositive(text.substr(0, slash));
    const auto count = parsePositive(text.substr(slash + 1));
    if (!index || !count || *index > *count)
        return std::nullopt;
    return Shard{*index, *count};
}

bool inShard(const std::string& listedTarget, const Shard& shard)
{
    return fnv1a(listedTarget) % static_cast<std::uint64_t>(shard.count)
           == static_cast<std::uint64_t>(shard.index - 1);
}

}
