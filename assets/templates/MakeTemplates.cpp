// Build tool: writes the template wave files 1.wav .. 4.wav into the folder
// given as the only argument. Each file is a wave header (MPEG Layer-3
// format, empty data chunk) that fixes one format the program saves in.
#include "platform/codec/WaveFormat.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

using velmora::codec::WaveFormat;

WaveFormat mp3(int kbps, int rate, int channels)
{
    WaveFormat f;
    f.encoding = WaveFormat::Encoding::Mp3;
    f.sampleRate = rate;
    f.channels = channels;
    f.bitrateKbps = kbps;
    return f;
}

const std::array<WaveFormat, 4> kTemplates {
    mp3(56, 24000, 2), // 1.wav
    mp3(56, 16000, 2), // 2.wav
    mp3(32, 16000, 2), // 3.wav
    mp3(32, 24000, 1), // 4.wav
};

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (std::size_t i = 0; i < kTemplates.size(); ++i) {
        const auto file = folder / (std::to_string(i + 1) + ".wav");
        const auto bytes = velmora::codec::makeTemplate(kTemplates[i]);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::perror(("Cannot write " + file.string()).c_str());
            return 1;
        }
        // Read it back: a template this program cannot parse must not ship.
        try {
            if (velmora::codec::readTemplateFormat(file) != kTemplates[i]) {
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
