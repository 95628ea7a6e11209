/*
 * Writes the program's messages to standard error, each line built whole first so that its prefix,
 * text and newline go out in a single write.
 */
#include "cli/ErrorLine.h"

#include <cstdio>
#include <string>

namespace velmora::cli {

namespace {

void printLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}

void printErrorLine(std::string_view message)
{
    std::string line(kProgramName);
    line.append(": ").append(message).append("\n");
    printLine(line);
}

void printCommandLineError(std::string_view message)
{
    printErrorLine(message);
    printLine("Try '" + std::string(kProgramName) + " --help'.\n");
}

}
