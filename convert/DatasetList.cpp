#include "convert/DatasetList.h"

#include "render/Defaults.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace velmora::convert {

namespace {

// A source's file name without its extension, as std::filesystem::path's
// stem() gives it, as a view of the line.
std::string_view stemOf(std::string_view source)
{
    const auto slash = source.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? source : source.substr(slash + 1);
    if (file == "." || file == "..")
        return file;
    const auto dot = file.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One track of the list, as views of its line or of names made for it: a
// list of millions of lines is named and cut before the few tracks of one
// shard become targets.
struct Entry {
    std::string_view source;
    std::string_view name;
    // The name it was after, and the track that has it, when it had to take
    // another.
    std::string_view wanted;
    std::size_t owner = 0;
    int line = 0;
};

}

std::string trackNameFault(const std::string& name)
{
    if (name.empty())
        return "the track's name is empty";
    if (name == "." || name == "..")
        return "\"" + name + "\" is no folder name";
    if (name.find('/') != std::string::npos)
        return "the track's name \"" + name + "\" holds a slash: it must be one folder's name";
    if (name.front() == '.')
        return "the track's name \"" + name + "\" starts with a dot, which the data set keeps for its own files";
    return {};
}

ConversionList datasetTracks(const std::vector<DatasetLine>& lines, const std::string& listName,
                             const std::filesystem::path& baseDir, const std::filesystem::path& dataset,
                             const Shard& shard)
{
    ConversionList list;
    std::vector<Entry> entries;
    entries.reserve(lines.size());
    // Names that are no view of a line (made unique, or without their
    // leading dots); a deque keeps them in place.
    std::deque<std::string> made;
    // Which entry holds each name given so far.
    std::unordered_map<std::string_view, std::size_t> owners;
    owners.reserve(lines.size());
    // The last "-N" given to each name that clashed.
    std::unordered_map<std::string_view, int> lastSuffix;
    const auto where = [&](int line) {
        return line > 0 ? listName + ":" + std::to_string(line) + ": " : std::string();
    };
    constexpr std::string_view kSeparator = render::kListSeparator;
    for (const DatasetLine& line : lines) {
        std::string_view source = line.text;
        std::string_view wanted;
        if (const auto cut = line.text.find(kSeparator); cut != std::string_view::npos) {
            source = trimmed(line.text.substr(0, cut));
            wanted = trimmed(line.text.substr(cut + kSeparator.size()));
            if (const std::string fault = trackNameFault(std::string(wanted)); !fault.empty()) {
                list.problems.push_back(where(line.line) + fault);
                continue;
            }
        }
        if (source.empty()) {
            list.problems.push_back(where(line.line) + "no MIDI file named");
            continue;
        }
        std::string_view base = wanted;
        if (base.empty()) {
            base = stemOf(source);
            // Hidden names are the data set's own (its temporaries).
            if (base.empty() || base.front() == '.') {
                std::string name(base);
                for (std::size_t i = 0; i < name.size() && name[i] == '.'; ++i)
                    name[i] = '_';
                base = made.emplace_back(name.empty() ? "track" : name);
            }
        }
        Entry entry{source, base, {}, 0, line.line};
        if (const auto taken = owners.find(base); taken != owners.end()) {
            entry.wanted = base;
            entry.owner = taken->second;
            // Names are never given back, so the search for the next free one
            // goes on where the last one for this name stopped: a list of
            // thousands of "track01.mid" is named in a time in proportion
            // to its length.
            int& n = lastSuffix[base];
            std::string name;
            do
                name = std::string(base) + "-" + std::to_string(n = std::max(n, 1) + 1);
            while (owners.count(name) != 0);
            entry.name = made.emplace_back(std::move(name));
        }
        owners.emplace(entry.name, entries.size());
        entries.push_back(entry);
    }

    const auto resolved = [&](std::string_view text) {
        const std::filesystem::path source(text);
        return (source.is_absolute() ? source : baseDir / source).lexically_normal();
    };
    std::vector<int> slices(entries.size(), 1);
    if (shard.count > 1) {
        std::vector<std::string_view> names;
        std::vector<std::uint64_t> work;
        names.reserve(entries.size());
        work.reserve(entries.size());
        for (const Entry& entry : entries) {
            names.push_back(entry.name);
            work.push_back(std::max<std::uint64_t>(fileBytes(resolved(entry.source).string()), 1));
        }
        slices = cutIntoShards(names, work, shard.count);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (slices[i] != shard.index)
            continue;
        const Entry& entry = entries[i];
        render::ConversionTarget track;
        track.target = dataset / entry.name;
        track.sources.push_back(resolved(entry.source));
        track.listedTarget = std::string(entry.name);
        if (!entry.wanted.empty())
            track.listWarnings.push_back({"name-clash",
                                          where(entry.line) + std::string(entry.source) + ": the track name \""
                                              + std::string(entry.wanted) + "\" is "
                                              + resolved(entries[entry.owner].source).string() + "'s; this track is \""
                                              + std::string(entry.name) + "\"",
                                          track.sources.front(), std::nullopt});
        list.targets.push_back(std::move(track));
    }
    return list;
}

ConversionList readDatasetList(const std::filesystem::path& listFile, const std::filesystem::path& dataset,
                               const Shard& shard)
{
    std::string text;
    std::filesystem::path baseDir;
    std::string listName;
    if (listFile == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad())
            throw ListError("Cannot read the list from standard input: " + std::string(std::strerror(errno)));
        baseDir = std::filesystem::current_path();
        listName = "standard input";
    } else {
        std::error_code ec;
        if (std::filesystem::is_directory(listFile, ec))
            throw ListError("Cannot read the list " + listFile.string() + ": it is a folder");
        std::ifstream in(listFile, std::ios::binary);
        if (!in)
            throw ListError("Cannot read the list " + listFile.string() + ": " + std::strerror(errno));
        std::ostringstream all;
        all << in.rdbuf();
        if (in.bad())
            throw ListError("Cannot read the list " + listFile.string() + ": " + std::strerror(errno));
        text = all.str();
        baseDir = std::filesystem::absolute(listFile).parent_path();
        listName = listFile.string();
    }
    std::vector<DatasetLine> lines;
    const std::string_view all(text);
    std::size_t begin = 0;
    for (int number = 1; begin < all.size(); ++number) {
        const auto newline = all.find('\n', begin);
        const auto end = newline == std::string_view::npos ? all.size() : newline;
        std::string_view line = all.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        lines.push_back({line, number});
    }
    return datasetTracks(lines, listName, baseDir, dataset, shard);
}

}
