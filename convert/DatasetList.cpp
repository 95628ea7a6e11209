#include "convert/DatasetList.h"

#include "render/Defaults.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <unordered_map>

namespace velmora::convert {

namespace {

// A source's file name without its extension, made a usable folder name.
std::string nameOf(const std::filesystem::path& source)
{
    std::string name = source.stem().string();
    for (char& c : name)
        if (c == '/')
            c = '_';
    // Hidden names are the data set's own (its temporaries).
    std::size_t dots = 0;
    while (dots < name.size() && name[dots] == '.')
        ++dots;
    name.replace(0, dots, std::string(dots, '_'));
    return name.empty() ? std::string("track") : name;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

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
    std::vector<render::ConversionTarget> tracks;
    // Which track holds each name given so far.
    std::unordered_map<std::string, std::size_t> owners;
    const auto where = [&](const DatasetLine& line) {
        return line.line > 0 ? listName + ":" + std::to_string(line.line) + ": " : std::string();
    };
    for (const DatasetLine& line : lines) {
        std::string sourceText = line.text;
        std::string wanted;
        if (const auto cut = line.text.find(render::kListSeparator); cut != std::string::npos) {
            sourceText = trimmed(line.text.substr(0, cut));
            wanted = trimmed(line.text.substr(cut + std::string_view(render::kListSeparator).size()));
            if (const std::string fault = trackNameFault(wanted); !fault.empty()) {
                list.problems.push_back(where(line) + fault);
                continue;
            }
        }
        if (sourceText.empty()) {
            list.problems.push_back(where(line) + "no MIDI file named");
            continue;
        }
        const std::filesystem::path source(sourceText);
        const std::string base = wanted.empty() ? nameOf(source) : wanted;
        std::string name = base;
        for (int n = 2; owners.count(name) != 0; ++n)
            name = base + "-" + std::to_string(n);
        render::ConversionTarget track;
        track.target = dataset / name;
        track.sources.push_back((source.is_absolute() ? source : baseDir / source).lexically_normal());
        track.listedTarget = name;
        if (name != base) {
            const auto& earlier = tracks[owners.at(base)];
            track.listWarnings.push_back({"name-clash",
                                          where(line) + sourceText + ": the track name \"" + base + "\" is "
                                              + earlier.sources.front().string() + "'s; this track is \"" + name + "\"",
                                          track.sources.front(), std::nullopt});
        }
        owners.emplace(name, tracks.size());
        tracks.push_back(std::move(track));
    }
    const std::vector<int> slices = cutIntoShards(tracks, shard.count);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (slices[i] == shard.index)
            list.targets.push_back(std::move(tracks[i]));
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
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        lines.push_back({line, number});
    }
    return datasetTracks(lines, listName, baseDir, dataset, shard);
}

}
