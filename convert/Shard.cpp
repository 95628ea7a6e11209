#include "convert/Shard.h"

#include <algorithm>
#include <charconv>
#include <sys/stat.h>

namespace velmora::convert {

namespace {

// How far over the mean work dealt so far a slice may go before a target
// looks further down its order of preference.
constexpr double kLoadBound = 1.25;

std::optional<int> parsePositive(const std::string& text)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1)
        return std::nullopt;
    return value;
}

std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// A well-mixed 64-bit value of the name's hash and a slice (splitmix64's
// finaliser): the rendezvous score of that slice for that name.
std::uint64_t score(std::uint64_t nameHash, int slice)
{
    std::uint64_t z = nameHash + 0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(slice + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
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

std::uint64_t fileBytes(const std::string& path, int folder)
{
    struct stat st {};
    return ::fstatat(folder, path.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size)
                                                                                : 0;
}

std::vector<std::uint64_t> targetWork(const std::vector<render::ConversionTarget>& targets)
{
    std::vector<std::uint64_t> work;
    work.reserve(targets.size());
    for (const auto& target : targets) {
        std::uint64_t bytes = 0;
        for (const auto& source : target.sources)
            bytes += fileBytes(source.native());
        work.push_back(std::max<std::uint64_t>(bytes, 1));
    }
    return work;
}

std::vector<int> cutIntoShards(const std::vector<std::string_view>& listedTargets, const std::vector<std::uint64_t>& work,
                               int count)
{
    std::vector<int> slices(listedTargets.size(), 1);
    if (count <= 1)
        return slices;
    std::vector<double> load(static_cast<std::size_t>(count), 0.0);
    std::vector<std::pair<std::uint64_t, int>> preference(static_cast<std::size_t>(count));
    double dealt = 0;
    for (std::size_t i = 0; i < listedTargets.size(); ++i) {
        const std::uint64_t nameHash = fnv1a(listedTargets[i]);
        for (int s = 0; s < count; ++s)
            preference[static_cast<std::size_t>(s)] = {score(nameHash, s), s};
        // Highest score first; the slice breaks (vanishingly rare) ties.
        std::sort(preference.begin(), preference.end(), std::greater<>());
        const auto w = static_cast<double>(work[i]);
        dealt += w;
        const double bound = kLoadBound * dealt / count;
        int chosen = -1;
        for (const auto& [unused, s] : preference)
            if (load[static_cast<std::size_t>(s)] + w <= bound) {
                chosen = s;
                break;
            }
        // None: the least loaded, the first in the order of preference among equals.
        if (chosen < 0)
            for (const auto& [unused, s] : preference)
                if (chosen < 0 || load[static_cast<std::size_t>(s)] < load[static_cast<std::size_t>(chosen)])
                    chosen = s;
        load[static_cast<std::size_t>(chosen)] += w;
        slices[i] = chosen + 1;
    }
    return slices;
}

std::vector<int> cutIntoShards(const std::vector<render::ConversionTarget>& targets, int count)
{
    if (count <= 1)
        return std::vector<int>(targets.size(), 1);
    std::vector<std::string_view> names;
    names.reserve(targets.size());
    for (const auto& target : targets)
        names.push_back(target.listedTarget);
    return cutIntoShards(names, targetWork(targets), count);
}

}
