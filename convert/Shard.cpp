#include "convert/Shard.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sys/stat.h>

namespace velmora::convert {

namespace {

// How far over the mean work dealt so far a slice may go before a target
// looks further on: 5/4 of it, a quarter over.
constexpr unsigned kLoadBoundFifths = 5;

std::optional<int> parsePositive(const std::string& text)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be one number: from_chars stops at the first character it cannot use, so
    // "2/3" leaves ptr short of end, and a value too large for int sets ec.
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

// The most a slice may carry with `dealt` work dealt over `count` slices: a
// quarter over the mean, rounded down (loads are whole bytes).
std::uint64_t loadLimit(std::uint64_t dealt, int count)
{
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(dealt) * kLoadBoundFifths
                                      / (4 * static_cast<unsigned __int128>(count)));
}

// The slices' loads in a tree of minima (a leaf per slice, padded to a power
// of two with leaves that never fit), so that the first slice at or after a
// given one whose load is within a limit is found in a number of steps that
// grows with the logarithm of the slice count, not with the count.
class SliceLoads {
public:
    explicit SliceLoads(int count)
    {
        while (leaves_ < static_cast<std::size_t>(count))
            leaves_ *= 2;
        minima_.assign(2 * leaves_, kNever);
        std::fill_n(minima_.begin() + static_cast<long>(leaves_), count, 0);
        for (std::size_t node = leaves_ - 1; node >= 1; --node)
            minima_[node] = std::min(minima_[2 * node], minima_[2 * node + 1]);
    }

    std::uint64_t least() const { return minima_[1]; }

    void add(int slice, std::uint64_t work)
    {
        std::size_t node = leaves_ + static_cast<std::size_t>(slice);
        minima_[node] += work;
        for (node /= 2; node >= 1; node /= 2)
            minima_[node] = std::min(minima_[2 * node], minima_[2 * node + 1]);
    }

    // The first slice from `from` on, going round past the last to the
    // first, whose load is at most `limit`; -1 when there is none.
    int firstWithin(int from, std::uint64_t limit) const
    {
        const int found = firstWithin(1, 0, leaves_, static_cast<std::size_t>(from), limit);
        return found >= 0 ? found : firstWithin(1, 0, leaves_, 0, limit);
    }

private:
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

    // Within the node covering slices [begin, end): the first at or after `from`.
    int firstWithin(std::size_t node, std::size_t begin, std::size_t end, std::size_t from, std::uint64_t limit) const
    {
        if (end <= from || minima_[node] > limit)
            return -1;
        if (end - begin == 1)
            return static_cast<int>(begin);
        const std::size_t middle = (begin + end) / 2;
        const int left = firstWithin(2 * node, begin, middle, from, limit);
        return left >= 0 ? left : firstWithin(2 * node + 1, middle, end, from, limit);
    }

    std::size_t leaves_ = 1;
    std::vector<std::uint64_t> minima_;
};

}

int preferredSlice(std::string_view listedTarget, int count)
{
    // splitmix64's finaliser spreads FNV-1a's weak high bits; the product's
    // high half maps the value onto the slices evenly.
    std::uint64_t z = fnv1a(listedTarget);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<int>((static_cast<unsigned __int128>(z) * static_cast<unsigned>(count)) >> 64) + 1;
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
    struct stat st { };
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

std::vector<int> cutIntoShards(const std::vector<std::string_view>& listedTargets,
                               const std::vector<std::uint64_t>& work, int count)
{
    std::vector<int> slices(listedTargets.size(), 1);
    if (count <= 1)
        return slices;
    SliceLoads loads(count);
    std::uint64_t dealt = 0;
    for (std::size_t i = 0; i < listedTargets.size(); ++i) {
        const int first = preferredSlice(listedTargets[i], count) - 1;
        const std::uint64_t w = work[i];
        dealt += w;
        const std::uint64_t limit = loadLimit(dealt, count);
        int chosen = limit >= w ? loads.firstWithin(first, limit - w) : -1;
        // None fits: the least loaded, the first from the preferred slice on among equals.
        if (chosen < 0)
            chosen = loads.firstWithin(first, loads.least());
        loads.add(chosen, w);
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
