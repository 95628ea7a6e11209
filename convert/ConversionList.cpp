#include "convert/ConversionList.h"

#include "render/Defaults.h"
#include "strings/StrRout.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace velmora::convert {

namespace {

const std::string kSeparator(render::kListSeparator);

bool isBlankOrComment(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

std::filesystem::path resolve(const std::string& text, const std::filesystem::path& baseDir)
{
    const std::filesystem::path path(text);
    return (path.is_absolute() ? path : baseDir / path).lexically_normal();
}

}

ConversionList parseConversionList(const std::string& text, const std::string& listName,
                                   const std::filesystem::path& baseDir)
{
    ConversionList list;
    // Where each target's run of lines began, to find a target that comes back.
    std::map<std::filesystem::path, int> firstLine;
    std::vector<bool> dropped;

    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (isBlankOrComment(line))
            continue;
        const std::string where = listName + ":" + std::to_string(number) + ": ";
        std::string source;
        std::string target;
        // The window's own reading of an entry: cut at the first separator.
        SplitAt(line, kSeparator, source, target, true, false);
        if (target.empty() || source.empty()) {
            list.problems.push_back(where + "not a line \"source -> target\"");
            continue;
        }
        const auto targetPath = resolve(target, baseDir);
        if (!list.targets.empty() && list.targets.back().target == targetPath) {
            list.targets.back().sources.push_back(resolve(source, baseDir));
            continue;
        }
        const auto [seen, isNew] = firstLine.emplace(targetPath, number);
        if (!isNew) {
            list.problems.push_back(where + targetPath.string() + " was already the target of line "
                                    + std::to_string(seen->second)
                                    + "; the lines of one target must follow each other");
            // Neither run is converted: the second would overwrite the first.
            for (std::size_t i = 0; i < list.targets.size(); ++i)
                if (list.targets[i].target == targetPath)
                    dropped[i] = true;
        }
        list.targets.push_back({targetPath, {resolve(source, baseDir)}, target});
        dropped.push_back(!isNew);
    }

    std::vector<ConversionTarget> kept;
    for (std::size_t i = 0; i < list.targets.size(); ++i)
        if (!dropped[i])
            kept.push_back(std::move(list.targets[i]));
    list.targets = std::move(kept);
    return list;
}

ConversionList readConversionList(const std::filesystem::path& listFile)
{
    if (listFile == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        if (std::cin.bad())
            throw ListError("Cannot read the list from standard input: " + std::string(std::strerror(errno)));
        return parseConversionList(text.str(), "standard input", std::filesystem::current_path());
    }
    std::error_code ec;
    if (std::filesystem::is_directory(listFile, ec))
        throw ListError("Cannot read the list " + listFile.string() + ": it is a folder");
    std::ifstream in(listFile, std::ios::binary);
    if (!in)
        throw ListError("Cannot read the list " + listFile.string() + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw ListError("Cannot read the list " + listFile.string() + ": " + std::strerror(errno));
    const auto baseDir = std::filesystem::absolute(listFile).parent_path();
    return parseConversionList(text.str(), listFile.string(), baseDir);
}

}
