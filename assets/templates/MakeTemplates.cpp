// Build tool: writes the template wave files 1.wav, 2.wav, ... (one per
// entry of the format list) into the folder given as the only argument. Each
// file is a wave header (MPEG Layer-3 format, empty data chunk) that fixes
// one format the program saves in.
#include "codec/OutputFormats.h"
#include "codec/WaveFormat.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    int number = 0;
    for (const auto& format : velmora::codec::kOutputFormats) {
        const auto wave = format.waveFormat();
        const auto file = folder / velmora::codec::templateFileName(++number);
        const auto bytes = velmora::codec::makeTemplate(wave);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::perror(("Cannot write " + file.string()).c_str());
            return 1;
        }
        // Read it back: a template this program cannot parse must not ship.
        try {
            if (velmora::codec::readTemplateFormat(file) != wave) {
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
