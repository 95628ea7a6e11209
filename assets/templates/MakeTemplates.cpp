// Build tool: writes the template wave files 1.wav, 2.wav ... into the
// folder given as the only argument, one per output format. Each file is a
// wave header (MPEG Layer-3 format, empty data chunk) that fixes the format.
#include "platform/codec/OutputFormats.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    using velmora::codec::kOutputFormats;
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (std::size_t i = 0; i < kOutputFormats.size(); ++i) {
        const auto file = folder / (std::to_string(i + 1) + ".wav");
        const auto bytes = velmora::codec::makeTemplate(kOutputFormats[i].format);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::perror(("Cannot write " + file.string()).c_str());
            return 1;
        }
        // Read it back: a template this program cannot parse must not ship.
        try {
            if (velmora::codec::readTemplateFormat(file) != kOutputFormats[i].format) {
                std::cerr << file.string() << ": reads back as a different format\n";
                return 1;
            }
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 1;
        }
    }
    return 0;
}
