// velmora-convert-pages: writes the pages made from the converter's table
// of options, at build time.
//   velmora-convert-pages manual PAGE OUT   PAGE with its options marker replaced
//   velmora-convert-pages completion OUT    the bash completion
#include "cli/OptionPages.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace velmora;

bool fail(const std::string& message)
{
    std::fprintf(stderr, "velmora-convert-pages: %s\n", message.c_str());
    return false;
}

bool readFile(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof() ? true : fail(std::string(path) + ": cannot be read");
}

bool writeFile(const char* path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return out.good() ? true : fail(std::string(path) + ": cannot be written");
}

// `page` with the marker line, which must be there once, replaced by the
// options.
bool fillManual(const std::string& page, std::string& filled)
{
    const std::string marker = std::string(cli::kManualOptionsMarker) + "\n";
    const auto at = page.find(marker);
    if (at == std::string::npos || (at > 0 && page[at - 1] != '\n') || page.find(marker, at + 1) != std::string::npos)
        return fail(std::string("the manual page must hold the line ") + cli::kManualOptionsMarker + " once");
    filled = page.substr(0, at) + cli::manualOptions() + page.substr(at + marker.size());
    return true;
}

}

int main(int argc, char** argv)
{
    const std::string job = argc > 1 ? argv[1] : "";
    if (job == "manual" && argc == 4) {
        std::string page, filled;
        return readFile(argv[2], page) && fillManual(page, filled) && writeFile(argv[3], filled) ? 0 : 1;
    }
    if (job == "completion" && argc == 3)
        return writeFile(argv[2], cli::bashCompletion()) ? 0 : 1;
    fail("usage: velmora-convert-pages manual PAGE OUT | completion OUT");
    return 2;
}
