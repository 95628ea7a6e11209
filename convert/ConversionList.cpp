#include "convert/ConversionList.h"

#include "base/UsableCores.h"
#include "render/Defaults.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::convert {

namespace {

constexpr std::string_view kSeparator = render::kListSeparator;

bool isBlankOrComment(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    return first == std::string_view::npos || line[first] == '#';
}

// Whether `text` is a relative path that `base / text` joins without any
// "." or ".." step, doubled or trailing slash: then the joined path is
// already normal when the base is, and lexically_normal (which takes the
// path apart and puts it together again) can be spared. Most lines of a
// long list are such plain paths.
bool isPlainRelative(std::string_view text)
{
    if (text.empty() || text.front() == '/' || text.back() == '/')
        return false;
    std::size_t begin = 0;
    for (;;) {
        const auto slash = text.find('/', begin);
        const auto step = text.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
        if (step.empty() || step == "." || step == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        begin = slash + 1;
    }
}

// Paths of a list, resolved against the list's folder. A long list's lines
// mostly hold plain relative paths ("album 1/track 3.mp3"): those are kept
// as the list writes them, as keys relative to the folder, so that a
// million lines cost no million strings. Every other path is made normal
// and, when it lies in the folder, cut to the same relative form: equal
// paths have equal keys.
class Resolver {
public:
    explicit Resolver(const std::filesystem::path& baseDir) : base_(baseDir.lexically_normal().native())
    {
        // "/a/b/" as lexically_normal leaves a folder: the slash is kept.
        if (base_.empty() || base_.back() != '/')
            base_ += '/';
        plainBase_ = std::filesystem::path(base_).is_absolute();
        if (plainBase_)
            baseFd_ = ::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~Resolver()
    {
        if (baseFd_ >= 0)
            ::close(baseFd_);
    }
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // The key of a path's text: a view of the text itself, or of a string
    // kept in `store`.
    std::string_view key(std::string_view text, std::deque<std::string>& store) const
    {
        if (plainBase_ && isPlainRelative(text))
            return text;
        const std::filesystem::path path(text);
        std::string normal =
            (path.is_absolute() ? path : std::filesystem::path(base_) / path).lexically_normal().native();
        if (plainBase_ && normal.size() > base_.size() && normal.compare(0, base_.size(), base_) == 0)
            normal.erase(0, base_.size());
        return store.emplace_back(std::move(normal));
    }

    // The normal absolute path a key stands for.
    std::string path(std::string_view key) const
    {
        if (!plainBase_ || key.front() == '/')
            return std::string(key);
        std::string joined;
        joined.reserve(base_.size() + key.size());
        joined.append(base_).append(key);
        return joined;
    }

    // The size of the regular file a key names; 0 for anything else. Plain
    // keys are looked up from the list's folder, without building the path.
    // `buffer` is the caller's, so that threads can size files at once.
    std::uint64_t fileBytes(std::string_view key, std::string& buffer) const
    {
        if (baseFd_ < 0 || key.front() == '/')
            return convert::fileBytes(path(key));
        buffer.assign(key);
        return convert::fileBytes(buffer, baseFd_);
    }

private:
    std::string base_;
    bool plainBase_ = false;
    int baseFd_ = -1;
};

// A run of lines with one target, as texts of the list: a list of a million
// lines is read into these before the few of one shard become targets.
struct Entry {
    std::string_view target;  // key
    std::string_view listedTarget;
    std::size_t firstSource = 0;  // into the sources' texts
    std::size_t sourceCount = 0;
    int line = 0;  // where the run begins
    bool dropped = false;
};

// The entries by target, to find a target that comes back: open addressing
// over the entries' own keys, as a million lines would otherwise cost a
// million hash nodes.
class EntryIndex {
public:
    explicit EntryIndex(std::size_t entries)
    {
        std::size_t size = 16;
        while (size < 2 * entries)
            size *= 2;
        slots_.assign(size, kEmpty);
        mask_ = size - 1;
    }

    // The entry that already has the last entry's target, if any; else the
    // last entry is recorded as the first with it.
    Entry* firstWithSameTarget(std::vector<Entry>& entries)
    {
        const std::string_view key = entries.back().target;
        for (std::size_t i = std::hash<std::string_view>{}(key)&mask_;; i = (i + 1) & mask_) {
            if (slots_[i] == kEmpty) {
                slots_[i] = entries.size() - 1;
                return nullptr;
            }
            if (entries[slots_[i]].target == key)
                return &entries[slots_[i]];
        }
    }

private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    std::vector<std::size_t> slots_;
    std::size_t mask_ = 0;
};

// Each entry's work: its MIDI files' sizes, at least 1. A long list's files
// are sized on several threads: a million stat calls take seconds on one.
std::vector<std::uint64_t> entryWork(const std::vector<const Entry*>& entries,
                                     const std::vector<std::string_view>& sources, const Resolver& resolve)
{
    std::vector<std::uint64_t> work(entries.size(), 1);
    const auto sizeRange = [&](std::size_t from, std::size_t to) {
        std::string buffer;
        for (std::size_t k = from; k < to; ++k) {
            std::uint64_t bytes = 0;
            for (std::size_t i = 0; i < entries[k]->sourceCount; ++i)
                bytes += resolve.fileBytes(sources[entries[k]->firstSource + i], buffer);
            work[k] = std::max<std::uint64_t>(bytes, 1);
        }
    };
    constexpr std::size_t kEntriesPerThread = 50000;
    const std::size_t threads =
        std::clamp<std::size_t>(entries.size() / kEntriesPerThread, 1, static_cast<std::size_t>(base::usableCores()));
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(sizeRange, entries.size() * t / threads, entries.size() * (t + 1) / threads);
    sizeRange(0, entries.size() / threads);
    for (auto& helper : helpers)
        helper.join();
    return work;
}

}

ConversionList parseConversionList(const std::string& text, const std::string& listName,
                                   const std::filesystem::path& baseDir, const Shard& shard)
{
    ConversionList list;
    Resolver resolve(baseDir);
    // The keys of paths that are not plain; a deque keeps them in place.
    std::deque<std::string> resolved;
    std::vector<Entry> entries;
    std::vector<std::string_view> sources;

    const std::string_view all(text);
    // At most one target and one source per line.
    const auto lines = static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1;
    entries.reserve(lines);
    sources.reserve(lines);
    EntryIndex index(lines);
    std::size_t begin = 0;
    for (int number = 1; begin < all.size(); ++number) {
        const auto newline = all.find('\n', begin);
        const auto end = newline == std::string_view::npos ? all.size() : newline;
        std::string_view line = all.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (isBlankOrComment(line))
            continue;
        // The window's own reading of an entry: cut at the first separator.
        const auto cut = line.find(kSeparator);
        const auto source = cut == std::string_view::npos ? line : line.substr(0, cut);
        const auto target = cut == std::string_view::npos ? std::string_view() : line.substr(cut + kSeparator.size());
        const auto where = [&] { return listName + ":" + std::to_string(number) + ": "; };
        if (target.empty() || source.empty()) {
            list.problems.push_back(where() + "not a line \"source -> target\"");
            continue;
        }
        sources.push_back(resolve.key(source, resolved));
        const auto targetKey = resolve.key(target, resolved);
        if (!entries.empty() && entries.back().target == targetKey) {
            ++entries.back().sourceCount;
            continue;
        }
        entries.push_back({targetKey, target, sources.size() - 1, 1, number, false});
        if (Entry* seen = index.firstWithSameTarget(entries)) {
            list.problems.push_back(where() + resolve.path(targetKey) + " was already the target of line "
                                    + std::to_string(seen->line) + "; the lines of one target must follow each other");
            // Neither run is converted: the second would overwrite the first.
            seen->dropped = true;
            entries.back().dropped = true;
        }
    }

    std::vector<const Entry*> kept;
    for (const auto& entry : entries)
        if (!entry.dropped)
            kept.push_back(&entry);
    std::vector<int> slices(kept.size(), 1);
    if (shard.count > 1) {
        std::vector<std::string_view> names;
        names.reserve(kept.size());
        for (const Entry* entry : kept)
            names.push_back(entry->listedTarget);
        slices = cutIntoShards(names, entryWork(kept, sources, resolve), shard.count);
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (slices[k] != shard.index)
            continue;
        const Entry& entry = *kept[k];
        render::ConversionTarget target{resolve.path(entry.target), {}, std::string(entry.listedTarget)};
        for (std::size_t i = 0; i < entry.sourceCount; ++i)
            target.sources.emplace_back(resolve.path(sources[entry.firstSource + i]));
        list.targets.push_back(std::move(target));
    }
    return list;
}

namespace {

// The whole of a stream, read in large blocks (a list may hold millions of
// lines). False when reading failed.
bool readAll(std::istream& in, std::string& text)
{
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        text.append(block.data(), static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

}

ConversionList readConversionList(const std::filesystem::path& listFile, const Shard& shard)
{
    std::string text;
    if (listFile == "-") {
        if (!readAll(std::cin, text))
            throw ListError("Cannot read the list from standard input: " + std::string(std::strerror(errno)));
        return parseConversionList(text, "standard input", std::filesystem::current_path(), shard);
    }
    std::error_code ec;
    if (std::filesystem::is_directory(listFile, ec))
        throw ListError("Cannot read the list " + listFile.string() + ": it is a folder");
    std::ifstream in(listFile, std::ios::binary);
    if (!in)
        throw ListError("Cannot read the list " + listFile.string() + ": " + std::strerror(errno));
    if (const auto size = std::filesystem::file_size(listFile, ec); !ec)
        text.reserve(size);
    if (!readAll(in, text))
        throw ListError("Cannot read the list " + listFile.string() + ": " + std::strerror(errno));
    const auto baseDir = std::filesystem::absolute(listFile).parent_path();
    return parseConversionList(text, listFile.string(), baseDir, shard);
}

}
